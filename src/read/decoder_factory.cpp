#include "read/compress_decoder.h"
#include "read/decoder.h"
#include "read/gzip_decoder.h"

#if defined(TAR_WITH_BZIP2)
#include "read/bzip2_decoder.h"
#include "read/bzip2_parallel_decoder.h"
#endif
#if defined(TAR_WITH_XZ)
#include "read/xz_decoder.h"
#endif
#if defined(TAR_WITH_ZSTD)
#include "read/zstd_decoder.h"
#include "read/zstd_parallel_decoder.h"
#endif
#if defined(TAR_WITH_XZ)
#include "read/lzma_decoder.h"
#endif
#if defined(TAR_WITH_LZ4)
#include "read/lz4_decoder.h"
#endif
#if defined(TAR_WITH_LZIP)
#include "read/lzip_decoder.h"
#endif

std::unique_ptr<Decoder> make_decoder(Compression format, const DecoderLimits& limits) {
    (void)limits;  // unused when this build has none of the formats that take it
    switch (format) {
        case Compression::gzip:
            return make_gzip_decoder();
#if defined(TAR_WITH_BZIP2)
        case Compression::bzip2:
            if (limits.threads > 1) return make_bzip2_parallel_decoder(limits.threads);
            return make_bzip2_decoder();
#endif
#if defined(TAR_WITH_XZ)
        case Compression::xz:
            return make_xz_decoder(limits);
#endif
#if defined(TAR_WITH_ZSTD)
        case Compression::zstd:
            if (limits.threads > 1) return make_zstd_parallel_decoder(limits);
            return make_zstd_decoder(limits);
#endif
#if defined(TAR_WITH_XZ)
        case Compression::lzma:
            return make_lzma_decoder(limits);
#endif
#if defined(TAR_WITH_LZ4)
        case Compression::lz4:
            return make_lz4_decoder();
#endif
#if defined(TAR_WITH_LZIP)
        case Compression::lzip:
            return make_lzip_decoder();
#endif
        case Compression::compress:
            return make_compress_decoder();
        default:
            return nullptr;
    }
}
