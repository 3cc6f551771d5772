// The bzip2 decoder, over libbz2.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of bzip2 streams, one after another. A stream's end is reported once the CRC
/// of every block and the stream's combined CRC are verified. Its failures read
/// "bzip2: data integrity error\n", or that memory ran out.
std::unique_ptr<Decoder> make_bzip2_decoder();
