// The lzma-alone encoder (.lzma), over liblzma.
#pragma once

#include <memory>

#include "write/encoder.h"

/// An lzma-alone encoder of preset `level` (0 to 9, others brought into that range; -1: 6),
/// as `xz --format=lzma` writes: the size unknown, an end marker.
std::unique_ptr<Encoder> make_lzma_encoder(int level, ByteSink& sink);
