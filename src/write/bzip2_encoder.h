// The bzip2 encoder, over libbz2, its blocks compressed in parallel.
#pragma once

#include <memory>

#include "write/encoder.h"

/// A bzip2 encoder with blocks of `level` x 100 kB (1 to 9, others brought into that range;
/// -1: 9), using up to `threads` threads. The input is cut every `level` x 100 kB and each
/// piece is written as a bzip2 stream of its own, one after another (as every bzip2 reader
/// takes them, and as parallel bzip2 tools write them): the bytes depend only on the input
/// and the level, never on the number of threads.
std::unique_ptr<Encoder> make_bzip2_encoder(int level, int threads, ByteSink& sink);
