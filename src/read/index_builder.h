// Making an archive's index: the archive decoded once, its entries' places and the decoder's
// checkpoints noted on the way.
#pragma once

#include <cstdint>

#include "common/messages.h"
#include "read/archive_index.h"
#include "read/byte_source.h"

/// Decoded bytes between checkpoints of a gzip stream, by default.
inline constexpr int64_t INDEX_CHECKPOINT_SPAN = int64_t{4} << 20;

/// Reads the archive `raw` (from its start, any compression) to its end and fills in
/// `index`'s compression, checkpoints (a gzip window about every `span` decoded bytes; a
/// fresh start at each gzip member, zstd frame, xz or bzip2 stream that begins `span` or more
/// after the last checkpoint) and entries. Ends the run with a message when the archive
/// cannot be read.
void build_archive_index(ByteSource& raw, int64_t span, ArchiveIndex* index, Messages& messages);
