// The xz encoder, over liblzma's multi-threaded encoder.
#pragma once

#include <memory>

#include "write/encoder.h"

/// An xz encoder of preset `level` (0 to 9, others brought into that range; -1: 6) with a
/// CRC64 check, using up to `threads` threads (fewer when their memory would pass 1 GiB).
/// The blocks are of the preset's own size whatever the thread count, so the bytes written
/// are the same for every thread count.
std::unique_ptr<Encoder> make_xz_encoder(int level, int threads, ByteSink& sink);
