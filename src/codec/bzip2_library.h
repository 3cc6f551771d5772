// libbz2, loaded when a bzip2 stream is first decoded or encoded.
#pragma once

// On Windows bzlib.h brings in the system's header and declares the functions WINAPI, as
// the static library of the Windows build is compiled.
#include <bzlib.h>

#include "codec/library_loader.h"

// The functions of libbz2 that the program calls.
#define TAR_BZIP2_FUNCTIONS(F) \
    F(BZ2_bzDecompressInit)    \
    F(BZ2_bzDecompress)        \
    F(BZ2_bzDecompressEnd)     \
    F(BZ2_bzCompressInit)      \
    F(BZ2_bzCompress)          \
    F(BZ2_bzCompressEnd)       \
    F(BZ2_bzBuffToBuffCompress)

/// The functions of a loaded libbz2, under their own names.
struct Bzip2Library {
    TAR_BZIP2_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads libbz2 into `library`; where that fails, some pointers stay null.
LibraryLoad load_bzip2_library(Bzip2Library* library);
