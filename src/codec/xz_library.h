// liblzma, loaded when an xz or lzma-alone stream is first decoded or encoded.
#pragma once

#include <lzma.h>

#include "codec/library_loader.h"

// The functions of liblzma that the program calls.
#define TAR_XZ_FUNCTIONS(F)            \
    F(lzma_stream_decoder)             \
    F(lzma_stream_decoder_mt)          \
    F(lzma_alone_decoder)              \
    F(lzma_alone_encoder)              \
    F(lzma_easy_encoder)               \
    F(lzma_lzma_preset)                \
    F(lzma_stream_encoder_mt)          \
    F(lzma_stream_encoder_mt_memusage) \
    F(lzma_code)                       \
    F(lzma_end)

/// The functions of a loaded liblzma, under their own names.
struct XzLibrary {
    TAR_XZ_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads liblzma into `library`; where that fails, some pointers stay null.
LibraryLoad load_xz_library(XzLibrary* library);
