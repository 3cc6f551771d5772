// The xz decoder, over liblzma.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of xz streams, one after another. A member is a stream and the stream padding
/// (zero bytes) after it; its end is reported once the stream's check (CRC32, CRC64 or
/// SHA-256) is verified and the padding has ended: at a non-zero byte, or at a call without
/// input, which is taken as the end of the input. A stream that needs more memory than
/// `limits.memory_bytes` fails naming the limit; damaged data fails with
/// "xz: compressed data is corrupt\n".
std::unique_ptr<Decoder> make_xz_decoder(const DecoderLimits& limits);
