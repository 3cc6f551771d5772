// Arbitrary bytes listed as they are, and listed again from a gzip or zlib copy: the two
// listings and exit statuses must be the same, as a compressed archive is the same archive.
#include <zlib.h>

#include <string>

#include "common/compression.h"
#include "format/tar_header.h"
#include "harness.h"

namespace {

// A whole gzip (window bits 31) or zlib (15) stream of `data`.
std::string compress(const uint8_t* data, size_t size, int window_bits, int level) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        finding("deflateInit2 failed");
    }
    std::string out(deflateBound(&s, static_cast<uLong>(size)), '\0');
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(size);
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) finding("deflate did not finish");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Whether `data` itself reads as a compressed stream: then listing it plain is reading
// that stream, not the archive its copy holds.
bool looks_compressed(const uint8_t* data, size_t size) {
    if (size >= BLOCK_SIZE && magic_is_ustar(reinterpret_cast<const TarHeader*>(data)) &&
        checksum_matches(reinterpret_cast<const TarHeader*>(data))) {
        return false;
    }
    return detect_compression(data, size) != Compression::none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (looks_compressed(data, size)) return 0;
    // An empty file is no archive, an empty compressed stream an empty one (as GNU tar has
    // them): the two differ by design.
    if (size == 0) return 0;
    std::string plain_listing;
    const int plain = run_reader({RunMode::list, 0, false, 2, nullptr, &plain_listing}, data, size);
    const int window_bits = size % 2 == 0 ? 31 : 15;
    const std::string packed = compress(data, size, window_bits, static_cast<int>(size % 10));
    std::string inflated_listing;
    const int inflated = run_reader({RunMode::list, 1, false, 2, nullptr, &inflated_listing},
                                    reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
    if (inflated != plain) finding("status differs when compressed");
    if (inflated_listing != plain_listing) finding("listing differs when compressed");
    check_descriptors();
    return 0;
}
