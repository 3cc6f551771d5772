// The blocks of xz streams as checkpoints of an archive index: their places read from the
// streams' own indexes (at the file's end), and decoding started again at one of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "read/archive_index.h"
#include "read/byte_source.h"

/// Reads `count` bytes of the archive at `offset` into `out`; false when it cannot.
using ReadAtFn = std::function<bool(int64_t offset, std::size_t count, std::string* out)>;

/// Replaces the checkpoints of an xz archive of `size` bytes by its blocks: the first block
/// of every stream, and each block that begins `span` or more decoded bytes after the last
/// checkpoint. Each such checkpoint keeps its stream's header (12 bytes) as its window.
/// Returns false (the checkpoints unchanged) when the streams' indexes cannot be read: then
/// only the start is one.
bool note_xz_blocks(const ReadAtFn& read_at, int64_t size, int64_t span,
                    std::vector<IndexCheckpoint>* checkpoints);

/// The decoded bytes of an xz archive from the block checkpoint `point`: `raw` begins at
/// the block. The streams after its stream are decoded as a whole read decodes them.
std::unique_ptr<ByteSource> make_xz_block_source(ByteSource& raw, const IndexCheckpoint& point,
                                                 Messages& messages);
