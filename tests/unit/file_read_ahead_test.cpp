// The file read-ahead: reads come back in the order submitted, each as a read in the writer's
// place would have ended; the bounds hold; descriptors are closed once and only once.
#include "write/file_read_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_dir.h"

namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

std::string name_of(std::size_t i) {
    std::string name = "f";
    name += std::to_string(i);
    return name;
}

class FileReadAheadTest : public ScratchDirTest, public testing::WithParamInterface<int> {};

TEST_P(FileReadAheadTest, ReadsComeBackInOrderWithTheirBytes) {
    std::vector<std::string> contents;
    for (int i = 0; i < 200; ++i) {
        contents.push_back(std::string(static_cast<std::size_t>(i * 37 % 5000 + 1),
                                       static_cast<char>('A' + i % 26)));
        write_file(name_of(static_cast<std::size_t>(i)), contents.back());
    }
    const std::size_t before = open_descriptors();
    FileReadAhead pool(GetParam(), 8, 16 * 1024);
    std::size_t next = 0;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::size_t want = contents[i].size();
        while (!pool.has_room(want)) {
            FileRead* read = pool.take_oldest();
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(std::string(read->data, read->got), contents[next]);
            EXPECT_EQ(read->fd, -1);  // closed by the reader: it had all that was wanted
            pool.release();
            ++next;
        }
        EXPECT_LE(pool.in_flight(), 8u);
        pool.submit(platform_open_read(name_of(i).c_str()), want, true);
    }
    while (FileRead* read = pool.take_oldest()) {
        EXPECT_EQ(std::string(read->data, read->got), contents[next++]);
        EXPECT_FALSE(read->ended || read->unread || read->error != 0);
        pool.release();
    }
    EXPECT_EQ(next, contents.size());
    EXPECT_EQ(open_descriptors(), before);
}

TEST_P(FileReadAheadTest, ShortFilesEndAndFailedReadsKeepTheirError) {
    write_file("short", "12345");
    write_file("long", std::string(3000, 'x'));
    FileReadAhead pool(GetParam(), 4, 8192);
    pool.submit(platform_open_read("short"), 100, true);   // the file shrank since its stat
    pool.submit(platform_open_read("."), 10, true);        // a directory cannot be read
    pool.submit(platform_open_read("long"), 1000, false);  // the writer reads on
    FileRead* read = pool.take_oldest();
    EXPECT_EQ(std::string(read->data, read->got), "12345");
    EXPECT_TRUE(read->ended);
    EXPECT_EQ(read->error, 0);
    pool.release();
    read = pool.take_oldest();
    EXPECT_EQ(read->got, 0u);
    EXPECT_NE(read->error, 0);
    EXPECT_FALSE(read->ended);
    pool.release();
    read = pool.take_oldest();
    EXPECT_EQ(read->got, 1000u);
    ASSERT_GE(read->fd, 0);
    char rest[4000];
    EXPECT_EQ(platform_read(read->fd, rest, sizeof rest), 2000);  // from where the read ended
    pool.release();
    EXPECT_EQ(pool.take_oldest(), nullptr);
}

// Opened unchecked, a file is told from what took its place by its reader: nothing of a
// directory is read, its descriptor is closed, and the writer learns why; a regular file is
// read as any. The read taken stays the one given until it is released.
TEST_P(FileReadAheadTest, ReaderTellsWhatIsNoRegularFile) {
    write_file("plain", "abc");
    std::filesystem::create_directory("dir");
    const std::size_t before = open_descriptors();
    FileReadAhead pool(GetParam(), 4, 8192);
    pool.submit(platform_open_unchecked_in(nullptr, "dir", false), 10, true, true);
    pool.submit(platform_open_unchecked_in(nullptr, "plain", false), 3, true, true);
    FileRead* read = pool.take_oldest();
    EXPECT_NE(read->open_error, 0);
    EXPECT_EQ(read->fd, -1);
    EXPECT_EQ(read->got, 0u);
    EXPECT_EQ(pool.take_oldest(), read);
    pool.release();
    read = pool.take_oldest();
    EXPECT_EQ(read->open_error, 0);
    EXPECT_EQ(std::string(read->data, read->got), "abc");
    pool.release();
    EXPECT_EQ(pool.take_oldest(), nullptr);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_P(FileReadAheadTest, BoundsOfFilesAndBytes) {
    write_file("f", std::string(100, 'x'));
    const std::size_t before = open_descriptors();
    {
        FileReadAhead pool(GetParam(), 3, 250);
        EXPECT_TRUE(pool.has_room(250));
        EXPECT_FALSE(pool.has_room(251));
        pool.submit(platform_open_read("f"), 100, false);
        pool.submit(platform_open_read("f"), 100, false);
        EXPECT_TRUE(pool.has_room(50));
        EXPECT_FALSE(pool.has_room(51));
        pool.submit(platform_open_read("f"), 10, false);
        EXPECT_FALSE(pool.has_room(1));  // three files in flight
        // Left in flight: the pool closes their files when it ends.
    }
    EXPECT_EQ(open_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Threads, FileReadAheadTest, testing::Values(0, 1, 3),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::to_string(param.param) + "_threads";
                         });

}  // namespace
