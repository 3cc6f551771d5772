// The lzip decoder, over lzlib.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of lzip members, one after another: lzlib reads them all as one stream, so the
/// whole input is one member here, ended once the last member's CRC and sizes are verified
/// and the input is over (bytes after the last member that begin no member are ignored, as
/// lzip does). Failures read "lzip: <lzlib's text>\n".
std::unique_ptr<Decoder> make_lzip_decoder();
