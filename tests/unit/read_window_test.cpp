#include "read/read_window.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_source.h"
#include "read/file_source.h"
#include "scratch_dir.h"

namespace {

std::string counting_bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += static_cast<char>('a' + i % 23);
    return out;
}

TEST(ReadWindow, ReadsExactCountsWhateverTheSourceHandsOut) {
    const std::string data = counting_bytes(200000);
    for (const std::size_t per_read : {1u, 7u, 512u, 4096u, 0u}) {
        MemorySource source(data, per_read);
        ReadWindow input(source);
        std::string got;
        for (const std::size_t count : {512u, 100000u, 3u, 512u, 99000u}) {
            std::string buffer(count, '\0');
            const long n = input.read(buffer.data(), count);
            got.append(buffer, 0, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, data.substr(0, got.size())) << per_read;
        EXPECT_EQ(got.size(), 200000u) << per_read;
        char one;
        EXPECT_EQ(input.read(&one, 1), 0);
    }
}

TEST(ReadWindow, HeldBytesAreConsumedAndFillKeepsTheRest) {
    MemorySource source(counting_bytes(70000), 1000);
    ReadWindow input(source);
    EXPECT_EQ(input.held(), 0u);
    EXPECT_EQ(input.fill(), 1000);
    input.consume(600);
    EXPECT_EQ(std::string(input.held_bytes(), 4), counting_bytes(604).substr(600));
    EXPECT_EQ(input.fill(), 1400);  // the 400 held bytes moved to the front, 1000 more behind
    EXPECT_EQ(std::string(input.held_bytes(), 4), counting_bytes(604).substr(600));
    EXPECT_EQ(input.copy_to_file(NO_FILE, 10), -1);  // bytes are held
}

TEST(ReadWindow, FailureOfTheSourceIsMinusOne) {
    MemorySource source("abc", 0, true);
    ReadWindow input(source);
    char buffer[8];
    EXPECT_EQ(input.read(buffer, 8), -1);
}

TEST(ReadWindow, SkipReadsThroughWhereTheSourceCannotSeek) {
    const std::string data = counting_bytes(150000);
    MemorySource source(data, 3000);
    ReadWindow input(source);
    char buffer[5];
    ASSERT_EQ(input.read(buffer, 5), 5);
    EXPECT_EQ(input.skip(100000), 100000);
    ASSERT_EQ(input.read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), data.substr(100005, 5));
    EXPECT_EQ(input.skip(100000), 150000 - 100010);  // the input ended first
}

class FileInput : public ScratchDirTest {};

TEST_F(FileInput, SkipSeeksButNeverPastTheEnd) {
    const std::string data = counting_bytes(300000);
    write_file("archive", data);
    FileSource source(platform_open_read("archive"));
    ReadWindow input(source);
    char buffer[5];
    ASSERT_EQ(input.read(buffer, 5), 5);
    const int64_t left = input.source_left();
    EXPECT_EQ(left, static_cast<int64_t>(data.size() - 5 - input.held()));
    EXPECT_EQ(input.skip(200000), 200000);
    ASSERT_EQ(input.read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), data.substr(200005, 5));
    EXPECT_EQ(input.skip(1000000), static_cast<int64_t>(data.size()) - 200010);
    EXPECT_EQ(input.read(buffer, 5), 0);
}

// After a skip by seeking the window starts small: 4096 bytes, or what was asked for.
TEST_F(FileInput, WindowAfterASeekStartsAtTheSizeAsked) {
    const std::string data = counting_bytes(300000);
    write_file("archive", data);
    for (const std::size_t restart : {std::size_t{0}, std::size_t{100}, std::size_t{1024}}) {
        FileSource source(platform_open_read("archive"));
        ReadWindow input(source);
        if (restart > 0) input.start_small_after_skips(restart);
        const std::size_t expected = restart == 0 ? 4096 : restart < 512 ? 512 : restart;
        char buffer[5];
        ASSERT_EQ(input.read(buffer, 5), 5);
        EXPECT_EQ(input.skip(200000), 200000);
        ASSERT_EQ(input.read(buffer, 5), 5);
        EXPECT_EQ(std::string(buffer, 5), data.substr(200005, 5));
        EXPECT_EQ(input.held(), expected - 5) << restart;
    }
}

TEST_F(FileInput, KernelCopyOnlyWithNothingHeld) {
    const std::string data = counting_bytes(300000);
    write_file("archive", data);
    FileSource source(platform_open_read("archive"));
    ReadWindow input(source);
    const DirHandle root = platform_open_root();
    bool created = false;
    const FileHandle out = platform_create_file_at(root, "copy", 0644, &created);
    platform_close_dir(root);
    ASSERT_NE(out, NO_FILE);
    EXPECT_EQ(input.copy_to_file(out, 100000), 100000);
    ASSERT_EQ(input.fill(), 65536);
    EXPECT_EQ(input.copy_to_file(out, 100), -1);
    input.consume(input.held());
    EXPECT_EQ(input.copy_to_file(out, 1000000), 300000 - 100000 - 65536);
    ASSERT_EQ(platform_file_close(out), 0);
    EXPECT_EQ(read_file("copy"), data.substr(0, 100000) + data.substr(165536));
}

}  // namespace
