#include "read/decoder.h"
#include "read/gzip_decoder.h"

#if defined(TAR_WITH_BZIP2)
#include "read/bzip2_decoder.h"
#endif
#if defined(TAR_WITH_XZ)
#include "read/xz_decoder.h"
#endif
#if defined(TAR_WITH_ZSTD)
#include "read/zstd_decoder.h"
#endif

std::unique_ptr<Decoder> make_decoder(Compression format, const DecoderLimits& limits) {
    (void)limits;  // unused when this build has none of the formats that take it
    switch (format) {
        case Compression::gzip:
            return make_gzip_decoder();
#if defined(TAR_WITH_BZIP2)
        case Compression::bzip2:
            return make_bzip2_decoder();
#endif
#if defined(TAR_WITH_XZ)
        case Compression::xz:
            return make_xz_decoder(limits);
#endif
#if defined(TAR_WITH_ZSTD)
        case Compression::zstd:
            return make_zstd_decoder(limits);
#endif
        default:
            return nullptr;
    }
}
