// The lzma-alone decoder (the format of the old LZMA Utils, .lzma), over liblzma.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of one lzma-alone stream: its end is reported at its end marker or once the
/// size its header gives has come; nothing follows it. A stream that needs more memory than
/// `limits.memory_bytes` fails naming the limit; damaged data fails with
/// "lzma: compressed data is corrupt\n".
std::unique_ptr<Decoder> make_lzma_decoder(const DecoderLimits& limits);
