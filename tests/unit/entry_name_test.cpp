#include "extract/entry_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr PathStyle POSIX = PathStyle::posix;
constexpr PathStyle WINDOWS = PathStyle::windows;

std::string relative(const char* path, PathStyle style) {
    char buffer[64];
    std::strncpy(buffer, path, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    make_relative(buffer, style);
    return buffer;
}

TEST(MakeRelative, StripsWhatMakesANameAbsolute) {
    const struct {
        const char* path;
        const char* posix;
        const char* windows;
    } cases[] = {
        {"a/b", "a/b", "a/b"},
        {"/etc/x", "etc/x", "etc/x"},
        {"///x", "x", "x"},
        {"dir/", "dir", "dir"},
        {"dir//", "dir/", "dir/"},  // one trailing separator only
        {"/", "", ""},
        {"", "", ""},
        {"\\x", "\\x", "x"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x", "server\\share\\x"},
        {"dir\\", "dir\\", "dir"},
        {"C:\\Windows\\x", "C:\\Windows\\x", "Windows\\x"},
        {"C:/x", "C:/x", "x"},
        {"c:x", "c:x", "x"},  // drive-relative names leave the directory too
        {"C:", "C:", ""},
        {"1:x", "1:x", "x"},  // Windows looks only at the colon
        {"/C:\\D:x", "C:\\D:x", "x"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x", "?\\C:\\x"},
        {"a:b", "a:b", "b"},
        {"ab:c", "ab:c", "ab:c"},
        {"a/C:/x", "a/C:/x", "a/C:/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relative(c.path, POSIX), c.posix) << c.path;
        EXPECT_EQ(relative(c.path, WINDOWS), c.windows) << c.path;
    }
}

TEST(ParentComponent, DependsOnTheSeparators) {
    const struct {
        const char* path;
        bool posix;
        bool windows;
    } cases[] = {
        {"..", true, true},        {"a/../b", true, true},
        {"..\\x", false, true},    {"a\\..\\..\\x", false, true},
        {"a/..\\x", false, true},  {"a\\..", false, true},
        {"...", false, true},  // Windows trims trailing dots and blanks
        {".. ", false, true},      {"a/.. ./x", false, true},
        {"..a\\b", false, false},  {"a\\b..", false, false},
        {" ..", false, false},     {".", false, false},
        {"a\\.\\b", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_parent_component(c.path, POSIX), c.posix) << c.path;
        EXPECT_EQ(has_parent_component(c.path, WINDOWS), c.windows) << c.path;
    }
}

}  // namespace
