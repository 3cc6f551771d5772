// libzstd, loaded when a zstd stream is first decoded or encoded.
#pragma once

#include <zstd.h>
#include <zstd_errors.h>

#include "codec/library_loader.h"

// The functions of libzstd that the program calls.
#define TAR_ZSTD_FUNCTIONS(F)   \
    F(ZSTD_createDCtx)          \
    F(ZSTD_freeDCtx)            \
    F(ZSTD_DCtx_setParameter)   \
    F(ZSTD_DCtx_reset)          \
    F(ZSTD_dParam_getBounds)    \
    F(ZSTD_decompressStream)    \
    F(ZSTD_getFrameContentSize) \
    F(ZSTD_createCCtx)          \
    F(ZSTD_freeCCtx)            \
    F(ZSTD_CCtx_setParameter)   \
    F(ZSTD_compressStream2)     \
    F(ZSTD_compress2)           \
    F(ZSTD_compressBound)       \
    F(ZSTD_maxCLevel)           \
    F(ZSTD_isError)             \
    F(ZSTD_getErrorCode)        \
    F(ZSTD_getErrorString)

/// The functions of a loaded libzstd, under their own names.
struct ZstdLibrary {
    TAR_ZSTD_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads libzstd into `library`; where that fails, some pointers stay null.
LibraryLoad load_zstd_library(ZstdLibrary* library);
