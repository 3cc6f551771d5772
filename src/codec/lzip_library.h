// lzlib, loaded when an lzip stream is first decoded or encoded.
#pragma once

#include <cstdint>  // lzlib.h uses uint8_t without including it

#include <lzlib.h>

#include "codec/library_loader.h"

// The functions of lzlib that the program calls.
#define TAR_LZIP_FUNCTIONS(F)        \
    F(LZ_decompress_open)            \
    F(LZ_decompress_close)           \
    F(LZ_decompress_write)           \
    F(LZ_decompress_write_size)      \
    F(LZ_decompress_read)            \
    F(LZ_decompress_finish)          \
    F(LZ_decompress_finished)        \
    F(LZ_decompress_member_finished) \
    F(LZ_decompress_errno)           \
    F(LZ_compress_open)              \
    F(LZ_compress_close)             \
    F(LZ_compress_write)             \
    F(LZ_compress_write_size)        \
    F(LZ_compress_read)              \
    F(LZ_compress_finish)            \
    F(LZ_compress_finished)          \
    F(LZ_compress_errno)             \
    F(LZ_strerror)

/// The functions of a loaded lzlib, under their own names.
struct LzipLibrary {
    TAR_LZIP_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads lzlib into `library`; where that fails, some pointers stay null.
LibraryLoad load_lzip_library(LzipLibrary* library);
