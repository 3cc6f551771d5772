#include "write/operand_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct OperandCase {
    const char* text;
    PathStyle style;
    const char* name;
    bool absolute;
    bool dropped_parents;
    bool inner_parent;
};

void PrintTo(const OperandCase& c, std::ostream* out) {
    *out << '"' << c.text << (c.style == PathStyle::windows ? "\" (windows)" : "\"");
}

class Operand : public testing::TestWithParam<OperandCase> {};

TEST_P(Operand, Name) {
    const OperandCase& c = GetParam();
    const OperandName got = operand_name(c.text, c.style);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.absolute, c.absolute);
    EXPECT_EQ(got.dropped_parents, c.dropped_parents);
    EXPECT_EQ(got.inner_parent, c.inner_parent);
}

constexpr PathStyle P = PathStyle::posix;
constexpr PathStyle W = PathStyle::windows;

INSTANTIATE_TEST_SUITE_P(Cases, Operand,
                         testing::Values(OperandCase{"src", P, "src", false, false, false},
                                         OperandCase{"src/", P, "src", false, false, false},
                                         OperandCase{"./src", P, "src", false, false, false},
                                         OperandCase{".//src//a", P, "src/a", false, false, false},
                                         OperandCase{"src/./a/.", P, "src/a", false, false, false},
                                         OperandCase{".", P, "", false, false, false},
                                         OperandCase{"./", P, "", false, false, false},
                                         OperandCase{"", P, "", false, false, false},
                                         OperandCase{"../x", P, "x", false, true, false},
                                         OperandCase{"./../../x/y", P, "x/y", false, true, false},
                                         OperandCase{"..", P, "", false, true, false},
                                         OperandCase{"a/../b", P, "a/b", false, false, true},
                                         OperandCase{"../a/..", P, "a", false, true, true},
                                         OperandCase{"a/..b/c..", P, "a/..b/c..", false, false,
                                                     false},
                                         OperandCase{"/", P, "/", true, false, false},
                                         OperandCase{"//etc//x/", P, "/etc/x", true, false, false},
                                         OperandCase{"/../etc", P, "/etc", true, false, true},
                                         OperandCase{"a\\b", P, "a\\b", false, false, false},
                                         OperandCase{"a\\b", W, "a/b", false, false, false},
                                         OperandCase{"..\\x", W, "x", false, true, false},
                                         OperandCase{"C:\\x\\y", W, "C:/x/y", true, false, false},
                                         OperandCase{"C:x", W, "C:x", true, false, false},
                                         OperandCase{"\\x", W, "/x", true, false, false},
                                         OperandCase{"C:x", P, "C:x", false, false, false}));

}  // namespace
