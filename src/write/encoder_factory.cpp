#include "codec/zlib_library.h"
#include "write/encoder.h"
#include "write/gzip_parallel_encoder.h"

#if defined(TAR_WITH_BZIP2)
#include "codec/bzip2_library.h"
#include "write/bzip2_encoder.h"
#endif
#if defined(TAR_WITH_XZ)
#include "codec/xz_library.h"
#include "write/xz_encoder.h"
#endif
#if defined(TAR_WITH_ZSTD)
#include "codec/zstd_library.h"
#include "write/zstd_encoder.h"
#include "write/zstd_seekable_encoder.h"
#endif
#if defined(TAR_WITH_XZ)
#include "write/lzma_encoder.h"
#endif
#if defined(TAR_WITH_LZ4)
#include "codec/lz4_library.h"
#include "write/lz4_encoder.h"
#endif
#if defined(TAR_WITH_LZIP)
#include "codec/lzip_library.h"
#include "write/lzip_encoder.h"
#endif

bool encoder_available(Compression format) {
    switch (format) {
        case Compression::gzip:
            return true;
        case Compression::bzip2:
#if defined(TAR_WITH_BZIP2)
            return true;
#else
            return false;
#endif
        case Compression::xz:
        case Compression::lzma:
#if defined(TAR_WITH_XZ)
            return true;
#else
            return false;
#endif
        case Compression::zstd:
#if defined(TAR_WITH_ZSTD)
            return true;
#else
            return false;
#endif
        case Compression::lz4:
#if defined(TAR_WITH_LZ4)
            return true;
#else
            return false;
#endif
        case Compression::lzip:
#if defined(TAR_WITH_LZIP)
            return true;
#else
            return false;
#endif
        case Compression::compress:  // read only
        case Compression::lzop:
        case Compression::none:
            return false;
    }
    return false;
}

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;

// --seekable: the frames of each format, chosen on a tree of C headers (much alike across
// files) so that each archive stays within 3% of the one stream of the same level. Deflate's
// window is 32 KiB, so gzip members of about 1 MiB cost some 0.3%. zstd and xz find matches
// megabytes back: frames of 1 MiB cost them 40% and 55%; zstd's of some 8 MiB cost 1.6%,
// xz's of 8 MiB 5% and of some 16 MiB 1.9% (preset 6 has a dictionary of 8 MiB; its one
// stream, blocks of 24 MiB). A frame also ends at 1.25 times its size inside a large file.
constexpr uint64_t GZIP_MEMBER = 1 * MIB;
[[maybe_unused]] constexpr uint64_t XZ_BLOCK = 16 * MIB;
[[maybe_unused]] constexpr uint64_t ZSTD_FRAME = 8 * MIB;

// The frames of `settings`, or of the format's own size `size`.
FrameLimits frames_of(const EncoderSettings& settings, uint64_t size) {
    return frame_limits(settings.frame_size > 0 ? settings.frame_size : size);
}

}  // namespace

bool encoder_seekable(Compression format) {
    return format == Compression::gzip || format == Compression::xz || format == Compression::zstd;
}

bool encoder_library_loads(Compression format, Messages& messages) {
    // Each library stays loaded: the encoder made next finds it again.
    LibraryLoad load;
    switch (format) {
        case Compression::gzip: {
            ZlibLibrary zlib;
            load = load_zlib_library(&zlib);
            break;
        }
#if defined(TAR_WITH_BZIP2)
        case Compression::bzip2: {
            Bzip2Library bzip2;
            load = load_bzip2_library(&bzip2);
            break;
        }
#endif
#if defined(TAR_WITH_XZ)
        case Compression::xz:
        case Compression::lzma: {
            XzLibrary xz;
            load = load_xz_library(&xz);
            break;
        }
#endif
#if defined(TAR_WITH_ZSTD)
        case Compression::zstd: {
            ZstdLibrary zstd;
            load = load_zstd_library(&zstd);
            break;
        }
#endif
#if defined(TAR_WITH_LZ4)
        case Compression::lz4: {
            Lz4Library lz4;
            load = load_lz4_library(&lz4);
            break;
        }
#endif
#if defined(TAR_WITH_LZIP)
        case Compression::lzip: {
            LzipLibrary lzip;
            load = load_lzip_library(&lzip);
            break;
        }
#endif
        default:
            return true;
    }
    if (!load.loaded) report_library_failure(load, compression_name(format), messages);
    return load.loaded;
}

std::unique_ptr<Encoder> make_encoder(const EncoderSettings& settings, ByteSink& sink) {
    switch (settings.format) {
        case Compression::gzip: {
            const FrameLimits members = frames_of(settings, GZIP_MEMBER);
            return make_gzip_encoder(settings.level, settings.threads, sink,
                                     settings.seekable ? &members : nullptr);
        }
#if defined(TAR_WITH_BZIP2)
        case Compression::bzip2:
            return make_bzip2_encoder(settings.level, settings.threads, sink);
#endif
#if defined(TAR_WITH_XZ)
        case Compression::xz: {
            const FrameLimits blocks = frames_of(settings, XZ_BLOCK);
            return make_xz_encoder(settings.level, settings.threads, settings.memory_limit, sink,
                                   settings.seekable ? &blocks : nullptr);
        }
#endif
#if defined(TAR_WITH_ZSTD)
        case Compression::zstd:
            if (settings.seekable) {
                return make_zstd_seekable_encoder(settings.level, settings.threads,
                                                  frames_of(settings, ZSTD_FRAME), sink);
            }
            return make_zstd_encoder(settings.level, settings.threads, sink);
#endif
#if defined(TAR_WITH_XZ)
        case Compression::lzma:
            return make_lzma_encoder(settings.level, sink);
#endif
#if defined(TAR_WITH_LZ4)
        case Compression::lz4:
            return make_lz4_encoder(settings.level, sink);
#endif
#if defined(TAR_WITH_LZIP)
        case Compression::lzip:
            return make_lzip_encoder(settings.level, sink);
#endif
        default:
            return nullptr;
    }
}
