// The read loop in list mode (long lines) over arbitrary bytes, on the plain path.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run_reader({RunMode::list, 0, false, 2, nullptr, nullptr}, data, size);
    check_descriptors();
    return 0;
}
