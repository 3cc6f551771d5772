// The lzip encoder, over lzlib.
#pragma once

#include <memory>

#include "write/encoder.h"

/// An lzip encoder of level `level` (0 to 9 as the `lzip` tool's -0 to -9, each its
/// dictionary size and match length; others brought into that range; -1: 6), writing one
/// member.
std::unique_ptr<Encoder> make_lzip_encoder(int level, ByteSink& sink);
