// The decoder of a .Z stream fed the same bytes two ways (see decoder_drive.h).
//
// Input: one byte that chooses the piece sizes and the buffer sizes, then the stream.
#include "decoder_drive.h"
#include "read/compress_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    check_decoder_deliveries([] { return make_compress_decoder(); }, data[0], data + 1, size - 1);
    return 0;
}
