#include "read/range_fetch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ContentRange, ReadsFirstLastAndTotal) {
    struct Case {
        const char* text;
        bool ok;
        int64_t first, last, total;
    };
    const Case cases[] = {
        {"bytes 0-0/1000", true, 0, 0, 1000},
        {"bytes 100-199/200", true, 100, 199, 200},
        {"Bytes 5-9/*", true, 5, 9, -1},
        {"bytes 5-9/9", false, 0, 0, 0},    // the last byte past the end
        {"bytes 9-5/100", false, 0, 0, 0},  // an empty range
        {"bytes 0-9", false, 0, 0, 0},
        {"bytes */100", false, 0, 0, 0},
        {"items 0-9/100", false, 0, 0, 0},
        {"bytes 0-9/100x", false, 0, 0, 0},
        {"bytes 0-99999999999999999999/1", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t first = 0, last = 0, total = 0;
        EXPECT_EQ(parse_content_range(c.text, &first, &last, &total), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(last, c.last) << c.text;
            EXPECT_EQ(total, c.total) << c.text;
        }
    }
}

}  // namespace
