// zlib, loaded when a gzip stream is first encoded, or decoded where ISA-L does not inflate.
#pragma once

#include <zlib.h>

#include "codec/library_loader.h"

// The functions of zlib that the program calls. deflateInit2() and inflateInit2() are macros
// over these two, which take ZLIB_VERSION and sizeof(z_stream) besides.
#define TAR_ZLIB_FUNCTIONS(F) \
    F(deflateInit2_)          \
    F(deflateReset)           \
    F(deflateSetDictionary)   \
    F(deflateBound)           \
    F(deflate)                \
    F(deflateEnd)             \
    F(inflateInit2_)          \
    F(inflateReset)           \
    F(inflate)                \
    F(inflateEnd)             \
    F(inflatePrime)           \
    F(inflateSetDictionary)   \
    F(crc32)                  \
    F(crc32_combine)

/// The functions of a loaded zlib, under their own names.
struct ZlibLibrary {
    TAR_ZLIB_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads zlib into `library`; where that fails, some pointers stay null.
LibraryLoad load_zlib_library(ZlibLibrary* library);
