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
    F(lzma_end)                        \
    /* The archive index: blocks */    \
    F(lzma_stream_header_decode)       \
    F(lzma_stream_footer_decode)       \
    F(lzma_index_buffer_decode)        \
    F(lzma_index_decoder)              \
    F(lzma_index_stream_size)          \
    F(lzma_index_uncompressed_size)    \
    F(lzma_index_iter_init)            \
    F(lzma_index_iter_next)            \
    F(lzma_index_end)                  \
    F(lzma_block_header_decode)        \
    F(lzma_block_decoder)

/// The functions of a loaded liblzma, under their own names.
struct XzLibrary {
    TAR_XZ_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads liblzma into `library`; where that fails, some pointers stay null.
LibraryLoad load_xz_library(XzLibrary* library);
