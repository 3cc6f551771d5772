#include "listing/progress_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatBytes, BinaryUnitsWithOneDecimal) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KiB"},
                 {1536, "1.5 KiB"},
                 {10 * 1024 * 1024 + 300 * 1024, "10.3 MiB"},
                 {uint64_t{5} << 40, "5.0 TiB"},
                 {UINT64_MAX, "16.0 EiB"}};
    for (const auto& c : cases) {
        char out[16];
        const int n = format_bytes(c.bytes, out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.text);
    }
}

}  // namespace
