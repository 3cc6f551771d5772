// The bzip2, xz and zstd decoders fed the same bytes two ways (see decoder_drive.h).
//
// Input: one byte that chooses the format, the piece sizes and the buffer sizes, then the
// stream.
#include <memory>

#include "decoder_drive.h"
#include "read/bzip2_decoder.h"
#include "read/xz_decoder.h"
#include "read/zstd_decoder.h"

namespace {

std::unique_ptr<Decoder> make(unsigned format) {
    switch (format % 3) {
        case 0:
            return make_bzip2_decoder();
        case 1:
            return make_xz_decoder(FUZZ_DECODER_LIMITS);
        default:
            return make_zstd_decoder(FUZZ_DECODER_LIMITS);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const unsigned format = choice % 3;
    check_decoder_deliveries([format] { return make(format); }, choice, data + 1, size - 1);
    return 0;
}
