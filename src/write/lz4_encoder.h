// The lz4 encoder, over liblz4's frame format.
#pragma once

#include <memory>

#include "write/encoder.h"

/// An lz4 encoder writing one frame with a content checksum, of level `level` (liblz4's
/// scale, 1 to 12, others brought into it; -1: 1, the fast default of the `lz4` tool).
std::unique_ptr<Encoder> make_lz4_encoder(int level, ByteSink& sink);
