// The xz encoder, over liblzma's multi-threaded encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "write/encoder.h"
#include "write/seekable_frames.h"

/// An xz encoder of preset `level` (0 to 9, others brought into that range; -1: 6) with a
/// CRC64 check, using up to `threads` threads (fewer when their memory would pass
/// `memory_limit` bytes, 0 for 256 MiB). Where one thread would pass the limit, the preset's
/// dictionary is made smaller until one fits. The blocks are of three dictionaries whatever
/// the thread count, so the bytes written are the same for every thread count. With `blocks`
/// (nullptr: the preset's blocks), a block ends at an entry boundary once it holds
/// blocks->cut_at_entry bytes, and after blocks->most bytes wherever it is: blocks that xz's own
/// index lists, each decodable alone.
std::unique_ptr<Encoder> make_xz_encoder(int level, int threads, uint64_t memory_limit,
                                         ByteSink& sink, const FrameLimits* blocks = nullptr);
