#include "extract/extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "format/tar_header.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class ExtractorTest : public ScratchDirTest {
   protected:
    static Entry file_entry(const std::string& path, int64_t size) {
        Entry e;
        e.typeflag = TYPE_FLAG_REGULAR;
        e.stat.mode = TYPE_REGULAR | 0644;
        e.stat.size = size;
        e.stat.mtime = 1142328413;
        e.path = path;
        return e;
    }
    Messages messages;
};

TEST_F(ExtractorTest, MakesTheParentsThenTheFileWithItsDataAndTime) {
    Extractor extractor(ExtractSettings{}, messages);
    const Entry entry = file_entry("/a/b/file", 5);
    ASSERT_TRUE(extractor.begin(entry));
    ASSERT_NE(extractor.data_file(), NO_FILE);
    extractor.data("hel", 3);
    extractor.data("lo", 2);
    extractor.end(entry);
    EXPECT_EQ(extractor.data_file(), NO_FILE);
    EXPECT_EQ(read_file("a/b/file"), "hello");
    EntryStat made;
    ASSERT_EQ(platform_stat("a/b/file", &made), 0);
    EXPECT_EQ(made.mtime, 1142328413);
    EXPECT_EQ(messages.status(), 0);
}

TEST_F(ExtractorTest, RefusesParentComponentsAndSaysSo) {
    Extractor extractor(ExtractSettings{}, messages);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(extractor.begin(file_entry("a/../../escape", 0)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not extract \"a/../../escape\": a \"..\" component\n");
    EXPECT_EQ(messages.status(), 1);
    EXPECT_FALSE(fs::exists("a"));
}

TEST_F(ExtractorTest, UnlinkFirstReplacesTheOldFile) {
    write_file("f", "old contents");
    fs::create_hard_link("f", "other");
    Extractor extractor(ExtractSettings{true}, messages);
    const Entry entry = file_entry("f", 3);
    ASSERT_TRUE(extractor.begin(entry));
    extractor.data("new", 3);
    extractor.end(entry);
    EXPECT_EQ(read_file("f"), "new");
    EXPECT_EQ(read_file("other"), "old contents");  // the other name keeps the old file
}

TEST_F(ExtractorTest, AFileThatCannotBeCreatedIsReported) {
    write_file("d/inside", "kept");  // a directory that is not empty stays
    Extractor extractor(ExtractSettings{}, messages);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(extractor.begin(file_entry("d", 0)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not create file \"d\": Is a directory\n");
    EXPECT_EQ(messages.status(), 1);
}

}  // namespace
