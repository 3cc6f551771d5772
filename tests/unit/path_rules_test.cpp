// Where a name's root ends: the one drive-prefix rule that extraction, member selection and
// create-mode operands share.
#include "common/path_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/entry_name.h"
#include "write/operand_name.h"

namespace {

constexpr PathStyle P = PathStyle::posix;
constexpr PathStyle W = PathStyle::windows;

struct DriveCase {
    const char* path;
    PathStyle style;
    std::size_t length;
};

TEST(PathRules, DrivePrefix) {
    const DriveCase cases[] = {
        {"C:x", W, 2},  {"c:\\x", W, 2}, {"1:x", W, 2}, {"::", W, 2},        {"C:", W, 2},
        {"C", W, 0},    {"", W, 0},      {"/:x", W, 0}, {"\\:x", W, 0},      {"x/C:", W, 0},
        {"CC:x", W, 0}, {"C:x", P, 0},   {"1:x", P, 0}, {"\\\\?\\C:", W, 0},
    };
    for (const DriveCase& c : cases) {
        EXPECT_EQ(drive_prefix_length(c.path, c.style), c.length)
            << '"' << c.path << '"' << (c.style == W ? " (windows)" : "");
    }
}

// Extraction and create-mode operands agree on what a drive prefix is: extraction drops
// it, an operand keeps it as its root.
TEST(PathRules, ExtractionAndOperandsTakeTheSamePrefix) {
    struct Case {
        const char* text;
        const char* relative;  // what extraction makes of it
    };
    for (const Case& c : {Case{"C:x", "x"}, Case{"1:x", "x"}, Case{"z:/y", "y"}, Case{"C:", ""}}) {
        std::string relative = c.text;
        make_relative(relative.data(), W);
        EXPECT_STREQ(relative.c_str(), c.relative) << c.text;
        const std::size_t drive = drive_prefix_length(c.text, W);
        const OperandName operand = operand_name(c.text, W);
        EXPECT_TRUE(operand.absolute) << c.text;
        EXPECT_EQ(operand.name.substr(0, drive), std::string(c.text, drive)) << c.text;
    }
}

}  // namespace
