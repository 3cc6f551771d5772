// Making an archive's index: the archive decoded once, its entries' places and the decoder's
// checkpoints noted on the way.
#pragma once

#include <cstdint>
#include <vector>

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

/// What a zstd archive's seek table told before it was read (see read/zstd_seek_table.h).
struct KnownZstdFrames {
    std::vector<IndexCheckpoint> checkpoints;  // from the table: its start first
    int64_t decoded = 0;                       // the decoded length the table gives
    int threads = 1;                           // the decoder's workers (its frames not noted)
};

/// build_archive_index() for an archive whose zstd frames `known` lists: when it is zstd,
/// its checkpoints are the table's, and it is decoded by `known.threads` workers (the frames
/// are not found by decoding). Should the decoded length differ from the table's, only the
/// start is a checkpoint (decoding from it is always right).
void build_archive_index(ByteSource& raw, int64_t span, const KnownZstdFrames& known,
                         ArchiveIndex* index, Messages& messages);
