#include "write/deflate_block.h"

#include <cstring>
#include <utility>

namespace {

constexpr int RAW_DEFLATE_BITS = -15;  // a 32 KiB window, no zlib or gzip wrapper
constexpr int MEMORY_LEVEL = 8;        // zlib's and gzip's default
// Beyond deflateBound(), which counts for Z_FINISH: the empty stored block of a sync flush
// and the bits pending before it.
constexpr std::size_t FLUSH_ROOM = 16;

}  // namespace

void BlockBuffer::grow_to(std::size_t count) {
    if (count <= size_) return;
    // Default-initialised: no bytes are written until the buffer is used.
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[count]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    size_ = count;
}

BlockCrc::BlockCrc(const ZlibLibrary& zlib) : zlib_(zlib) {
#if defined(TAR_WITH_ISAL)
    // Where ISA-L cannot be loaded, zlib's gives the same values.
    isal_loaded_ = load_isal_library(&isal_).loaded;
#endif
}

uint32_t BlockCrc::of(const unsigned char* bytes, std::size_t count) const {
#if defined(TAR_WITH_ISAL)
    if (isal_loaded_) return isal_.crc32_gzip_refl(0, bytes, count);
#endif
    return static_cast<uint32_t>(zlib_.crc32(0, bytes, static_cast<uInt>(count)));
}

BlockDeflater::BlockDeflater(const ZlibLibrary& zlib, const BlockCrc& crc, int level)
    : zlib_(zlib), crc_(crc) {
    ready_ = zlib_.deflateInit2_(&stream_, level, Z_DEFLATED, RAW_DEFLATE_BITS, MEMORY_LEVEL,
                                 Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                 static_cast<int>(sizeof(z_stream))) == Z_OK;
}

BlockDeflater::~BlockDeflater() {
    if (ready_) zlib_.deflateEnd(&stream_);
}

void BlockDeflater::compress(DeflateJob& job) {
    job.ok = false;
    job.output_len = 0;
    unsigned char* data = job.input.data() + job.dictionary_len;
    job.crc = crc_.of(data, job.data_len);
    if (!ready_ || zlib_.deflateReset(&stream_) != Z_OK) return;
    if (job.dictionary_len > 0 &&
        zlib_.deflateSetDictionary(&stream_, job.input.data(),
                                   static_cast<uInt>(job.dictionary_len)) != Z_OK) {
        return;
    }
    const std::size_t bound =
        zlib_.deflateBound(&stream_, static_cast<uLong>(job.data_len)) + FLUSH_ROOM;
    job.output.grow_to(bound);

    stream_.next_in = data;
    stream_.avail_in = static_cast<uInt>(job.data_len);
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream_.next_out = job.output.data() + job.output_len;
        stream_.avail_out = static_cast<uInt>(job.output.size() - job.output_len);
        const int rc = zlib_.deflate(&stream_, flush);
        job.output_len = job.output.size() - stream_.avail_out;
        if (rc == Z_STREAM_ERROR) return;
        if (job.last ? rc == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0) break;
        // Stopped with room left and not done: zlib has failed.
        if (stream_.avail_out > 0) return;
        // The bound was not enough: more room, and the same flush again.
        job.output.grow_to(job.output.size() * 2);
    }
    job.ok = true;
}
