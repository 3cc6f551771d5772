// The decoder of lzip members fed the same bytes two ways (see decoder_drive.h).
//
// Input: one byte that chooses the piece sizes and the buffer sizes, then the stream.
// A build without the format has nothing to fuzz.
#include "decoder_drive.h"
#if defined(TAR_WITH_LZIP)
#include "read/lzip_decoder.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(TAR_WITH_LZIP)
    if (size == 0) return 0;
    check_decoder_deliveries([] { return make_lzip_decoder(); }, data[0], data + 1, size - 1);
#else
    (void)data;
    (void)size;
#endif
    return 0;
}
