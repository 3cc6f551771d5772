// liblz4's frame format, loaded when an lz4 stream is first decoded or encoded.
#pragma once

#include <lz4frame.h>

#include "codec/library_loader.h"

// The functions of liblz4 that the program calls.
#define TAR_LZ4_FUNCTIONS(F)           \
    F(LZ4F_createDecompressionContext) \
    F(LZ4F_freeDecompressionContext)   \
    F(LZ4F_decompress)                 \
    F(LZ4F_createCompressionContext)   \
    F(LZ4F_freeCompressionContext)     \
    F(LZ4F_compressBegin)              \
    F(LZ4F_compressUpdate)             \
    F(LZ4F_compressEnd)                \
    F(LZ4F_compressBound)              \
    F(LZ4F_isError)                    \
    F(LZ4F_getErrorName)

/// The functions of a loaded liblz4, under their own names.
struct Lz4Library {
    TAR_LZ4_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads liblz4 into `library`; where that fails, some pointers stay null.
LibraryLoad load_lz4_library(Lz4Library* library);
