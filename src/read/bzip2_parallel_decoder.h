// The bzip2 decoder that decodes the blocks of a stream side by side.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of bzip2 streams, one after another, whose blocks are found by their magics
/// and decoded by `threads` workers (at least 2), each block as a stream of its own (its
/// CRC verified there), the stream's combined CRC verified in order. Its output, its
/// failures and the bytes given out before them are those of make_bzip2_decoder(): where a
/// block does not decode as found (damage, a cut, a magic that was data), the rest of the
/// stream from that block on is decoded by libbz2 in order, as that decoder would. It takes
/// streams one after another itself: starts_member() is always false.
std::unique_ptr<Decoder> make_bzip2_parallel_decoder(int threads);
