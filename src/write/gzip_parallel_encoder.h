// The gzip encoder: blocks compressed in parallel, written in order as one gzip member.
#pragma once

#include <memory>

#include "write/encoder.h"

/// A gzip encoder of `level` (1 to 9; others are brought into that range) using up to
/// `threads` threads. The input is cut into blocks of 128 KiB, each compressed with the
/// 32 KiB before it as its dictionary, so the bytes written are the same for every thread
/// count. The member has no name and no time stamp.
std::unique_ptr<Encoder> make_gzip_encoder(int level, int threads, ByteSink& sink);
