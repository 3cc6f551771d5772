// The decoder of `compress` output (.Z): the LZW of Unix compress, written here because no
// library made for the job has it (zlib, liblzma and the others do not read it).
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of one .Z stream (codes of 9 to 16 bits, with or without block mode). The
/// format has no check value nor end mark: the stream ends with the input. Failures read
/// "compress: <what is wrong>\n".
std::unique_ptr<Decoder> make_compress_decoder();
