// The read loop in list mode (long lines) over arbitrary bytes, on the plain path. For
// inputs of odd length the headers' checksums are put right first.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size % 2 == 1) {
        const std::vector<uint8_t> fixed = with_checksums(data, size);
        run_reader({RunMode::list, 0, false, 2, nullptr, nullptr}, fixed.data(), size);
    } else {
        run_reader({RunMode::list, 0, false, 2, nullptr, nullptr}, data, size);
    }
    check_descriptors();
    return 0;
}
