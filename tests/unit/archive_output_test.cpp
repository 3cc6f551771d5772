#include "write/archive_output.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "run_end.h"
#include "scratch_dir.h"

namespace {

class ArchiveOutputTest : public ScratchDirTest {
   protected:
    // The message and status of a run that `body` ends, or "" and -1.
    template <typename Body>
    std::pair<std::string, int> ended_by(Body body) {
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            body();
        } catch (const RunEnded& end) {
            status = end.status;
        }
        return {testing::internal::GetCapturedStderr(), status};
    }
    Messages messages;
};

TEST_F(ArchiveOutputTest, CollectsCountsAndWritesEverythingPut) {
    ArchiveOutput output(platform_create_archive("a"), "a", messages);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string piece(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26));
        output.put(piece.data(), piece.size());
        expected += piece;
        if (i == 1500) {
            output.put_record("record", 6);
            expected += "record";
        }
    }
    EXPECT_EQ(output.bytes(), expected.size());
    output.close_archive();
    EXPECT_EQ(read_file("a"), expected);
}

TEST_F(ArchiveOutputTest, FileDataLargeAndSmall) {
    std::string data;
    for (int i = 0; i < 400000; ++i)
        data += static_cast<char>(i * 7);
    write_file("in", data);
    ArchiveOutput output(platform_create_archive("a"), "a", messages);
    output.put("head", 4);
    int error = -1;
    const int small = platform_open_read("in");
    EXPECT_EQ(output.put_file_data(small, 1000, &error), 1000u);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(platform_close(small), 0);
    const int large = platform_open_read("in");
    // copied inside the kernel where it can be
    EXPECT_EQ(output.put_file_data(large, data.size(), &error), data.size());
    ASSERT_EQ(platform_close(large), 0);
    EXPECT_EQ(output.bytes(), 4 + 1000 + data.size());
    output.close_archive();
    EXPECT_EQ(read_file("a"), "head" + data.substr(0, 1000) + data);
}

TEST_F(ArchiveOutputTest, FailuresEndTheRunWithTheirMessages) {
    write_file("short", "abc");
    const auto full = [&]() { return platform_create_archive("/dev/full"); };
    EXPECT_EQ(ended_by([&] {
                  ArchiveOutput output(full(), "/dev/full", messages);
                  output.put("x", 1);
                  output.flush();
              }),
              std::make_pair(std::string("write error!\n"), 1));
    EXPECT_EQ(ended_by([&] {
                  ArchiveOutput output(full(), "/dev/full", messages);
                  output.put_record("x", 1);
              }),
              std::make_pair(std::string("short write: /dev/full: No space left on device\n"), 1));
}

TEST_F(ArchiveOutputTest, FileThatEndsEarlyGivesWhatItHas) {
    write_file("short", "abc");
    ArchiveOutput output(platform_create_archive("a"), "a", messages);
    const int fd = platform_open_read("short");
    int error = -1;
    EXPECT_EQ(output.put_file_data(fd, 10, &error), 3u);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(platform_close(fd), 0);
    EXPECT_EQ(output.bytes(), 3u);
    output.close_archive();
    EXPECT_EQ(read_file("a"), "abc");
}

// The writer thread writes the same bytes in the same order, whatever comes between the
// buffers: long records, kernel copies, small file data, flushes.
TEST_F(ArchiveOutputTest, WriterThreadWritesTheSameBytes) {
    std::string data;
    for (int i = 0; i < 400000; ++i)
        data += static_cast<char>(i * 7);
    write_file("in", data);
    ArchiveOutput output(platform_create_archive("a"), "a", messages);
    output.write_behind();
    std::string expected;
    int error = -1;
    for (int i = 0; i < 3000; ++i) {
        const std::string piece(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26));
        output.put(piece.data(), piece.size());
        expected += piece;
        if (i % 500 == 0) {
            output.put_record("record", 6);
            expected += "record";
        }
        if (i % 700 == 1) {
            const int fd = platform_open_read("in");
            const uint64_t count = i % 1400 == 1 ? data.size() : 1000;
            EXPECT_EQ(output.put_file_data(fd, count, &error), count);
            EXPECT_EQ(error, 0);
            ASSERT_EQ(platform_close(fd), 0);
            expected += data.substr(0, static_cast<std::size_t>(count));
        }
        if (i == 2000) output.flush();
    }
    EXPECT_EQ(output.bytes(), expected.size());
    output.close_archive();
    EXPECT_EQ(read_file("a"), expected);
}

// A write of the writer thread that fails ends the run at the next buffer or flush.
TEST_F(ArchiveOutputTest, WriterThreadFailureEndsTheRun) {
    write_file("ro", "");
    for (const std::size_t count : {std::size_t{10}, std::size_t{4} << 20}) {
        EXPECT_EQ(ended_by([&] {
                      // A regular file open for reading only: every write fails.
                      ArchiveOutput output(platform_open_read("ro"), "ro", messages);
                      output.write_behind();
                      const std::string bytes(count, 'x');
                      output.put(bytes.data(), bytes.size());
                      output.flush();
                  }),
                  std::make_pair(std::string("write error!\n"), 1))
            << count;
    }
}

}  // namespace
