#include "read/entry_filter.h"

#include <gtest/gtest.h>

#include "format/tar_header.h"

namespace {

TEST(NormalisedName, AsExtractionSeesIt) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"a/b", "a/b"},  {"/a/b", "a/b"},    {"//a", "a"},    {"./a", "a"},
                 {"././a/", "a"}, {"a/b/", "a/b"},    {".", ""},       {"./", ""},
                 {"/", ""},       {"a/./b", "a/./b"}, {"../a", "../a"}};
    for (const auto& c : cases)
        EXPECT_EQ(normalized_name(c.name), c.expected) << c.name;
}

TEST(StripComponents, DropsWholeComponents) {
    EXPECT_EQ(strip_components("a/b/c", 1), "b/c");
    EXPECT_EQ(strip_components("a//b/c", 1), "b/c");
    EXPECT_EQ(strip_components("a/b/c", 2), "c");
    EXPECT_EQ(strip_components("a/b/c", 3), "");
    EXPECT_EQ(strip_components("a/", 1), "");
    EXPECT_EQ(strip_components("a", 0), "a");
}

TEST(EntryFilter, StripsHardLinkTargetsToo) {
    const std::vector<NamePattern> none;
    EntryFilter filter(none, none, 1);
    Entry link;
    link.path = "./pkg/bin/b";
    link.link = "pkg/bin/a";
    link.typeflag = TYPE_FLAG_HARD_LINK;
    ASSERT_TRUE(filter.take(&link));
    EXPECT_EQ(link.path, "bin/b");
    EXPECT_EQ(link.link, "bin/a");
    Entry symlink;
    symlink.path = "pkg/l";
    symlink.link = "pkg/target";  // a symbolic link's text is data: it stays
    symlink.typeflag = TYPE_FLAG_SYMLINK;
    ASSERT_TRUE(filter.take(&symlink));
    EXPECT_EQ(symlink.link, "pkg/target");
}

}  // namespace
