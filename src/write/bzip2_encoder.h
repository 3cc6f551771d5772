// The bzip2 encoder, over libbz2.
#pragma once

#include <memory>

#include "write/encoder.h"

/// A bzip2 encoder with blocks of `level` x 100 kB (1 to 9, others brought into that range;
/// -1: 9), in the calling thread.
std::unique_ptr<Encoder> make_bzip2_encoder(int level, ByteSink& sink);
