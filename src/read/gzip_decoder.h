// The gzip and zlib decoder: ISA-L's inflater where the build has it, else zlib's.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of gzip members (one after another) or of one zlib stream, told apart by the
/// first byte. Its failures read "inflate error N\n" with zlib's code N.
std::unique_ptr<Decoder> make_gzip_decoder();
