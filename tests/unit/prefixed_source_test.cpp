#include "read/prefixed_source.h"

#include <gtest/gtest.h>

#include "memory_source.h"
#include "read/read_window.h"

namespace {

TEST(PrefixedSource, ThePrefixFirstThenTheRest) {
    MemorySource inner("abcdefghij", 3);
    bool failed = true;
    const std::string prefix = read_prefix(inner, 6, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(prefix, "abcdef");
    PrefixedSource source(inner, prefix);
    ReadWindow input(source);
    char all[20];
    EXPECT_EQ(input.read(all, sizeof all), 10);
    EXPECT_EQ(std::string(all, 10), "abcdefghij");
}

TEST(PrefixedSource, ShortInputsAndFailures) {
    MemorySource tiny("ab");
    bool failed = true;
    EXPECT_EQ(read_prefix(tiny, 6, &failed), "ab");
    EXPECT_FALSE(failed);
    MemorySource broken("ab", 0, true);
    EXPECT_EQ(read_prefix(broken, 6, &failed), "ab");
    EXPECT_TRUE(failed);
}

TEST(PrefixedSource, NoSkipsWhileThePrefixIsHeld) {
    MemorySource inner("abcdefgh");
    bool failed = false;
    PrefixedSource source(inner, read_prefix(inner, 4, &failed));
    EXPECT_EQ(source.skip(2), -1);
    EXPECT_EQ(source.copy_to_file(NO_FILE, 2), -1);
    EXPECT_EQ(source.bytes_left(), -1);  // the memory source cannot tell
}

}  // namespace
