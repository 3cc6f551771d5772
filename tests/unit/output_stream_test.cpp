#include "listing/output_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A write function that records every call; it may fail or take only part of the bytes.
struct FakeWriter {
    std::vector<std::string> calls;
    std::string written;
    int fail_calls = 0;         // this many next calls fail
    unsigned take_at_most = 0;  // 0: take everything
};
FakeWriter writer;

int fake_write(int, const char* bytes, unsigned count) {
    writer.calls.emplace_back(bytes, count);
    if (writer.fail_calls > 0) {
        --writer.fail_calls;
        return -1;
    }
    unsigned n = count;
    if (writer.take_at_most != 0 && n > writer.take_at_most) n = writer.take_at_most;
    writer.written.append(bytes, n);
    return static_cast<int>(n);
}

class OutputStreamTest : public testing::Test {
   protected:
    void SetUp() override { writer = FakeWriter{}; }
    char bytes[STREAM_BUFFER_SIZE];
    OutputStream stream{bytes, 0, STREAM_BUFFER_SIZE, 1, fake_write};
};

TEST_F(OutputStreamTest, FlushOfEmptyStreamMakesNoWrite) {
    EXPECT_EQ(stream_flush(&stream), 0);
    EXPECT_TRUE(writer.calls.empty());
}

TEST_F(OutputStreamTest, FullBufferIsWrittenOnlyWhenOneMoreByteComes) {
    const std::string data(STREAM_BUFFER_SIZE, 'a');
    EXPECT_EQ(stream_write(&stream, data.data(), static_cast<int>(data.size())), 0);
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_EQ(stream.fill, STREAM_BUFFER_SIZE);
    EXPECT_EQ(stream_put_char(&stream, 'b'), 0);
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0], data);
    EXPECT_EQ(stream.fill, 1u);
    EXPECT_EQ(stream.buffer[0], 'b');
}

TEST_F(OutputStreamTest, FailedFlushInsidePutLosesBufferAndByte) {
    const std::string data(STREAM_BUFFER_SIZE, 'a');
    stream_write(&stream, data.data(), static_cast<int>(data.size()));
    writer.fail_calls = 1;
    EXPECT_EQ(stream_put_char(&stream, 'b'), -1);
    EXPECT_EQ(stream.fill, 0u);
    EXPECT_EQ(stream_put_char(&stream, 'c'), 0);
    EXPECT_EQ(stream.fill, 1u);
    EXPECT_EQ(stream.buffer[0], 'c');
}

TEST_F(OutputStreamTest, WriteStopsAtFirstFailure) {
    const std::string data(STREAM_BUFFER_SIZE - 1, 'a');
    stream_write(&stream, data.data(), static_cast<int>(data.size()));
    writer.fail_calls = 1;
    EXPECT_EQ(stream_write(&stream, "xyz", 3), -1);
    // 'x' filled the buffer, the flush for 'y' failed, 'z' was never put.
    EXPECT_EQ(stream.fill, 0u);
}

TEST_F(OutputStreamTest, EmptyAndNegativeCountsStoreNothing) {
    EXPECT_EQ(stream_write(&stream, "abc", 0), 0);
    EXPECT_EQ(stream_write(&stream, "abc", -4), 0);
    EXPECT_EQ(stream_put_string(&stream, ""), 0);
    EXPECT_EQ(stream.fill, 0u);
}

TEST_F(OutputStreamTest, PutStringStoresBytesBeforeNul) {
    EXPECT_EQ(stream_put_string(&stream, "name\n"), 0);
    EXPECT_EQ(stream_flush(&stream), 5);
    EXPECT_EQ(writer.written, "name\n");
}

TEST_F(OutputStreamTest, PartialWritesAreContinued) {
    writer.take_at_most = 3;
    stream_put_string(&stream, "0123456789");
    EXPECT_EQ(stream_flush(&stream), 10);
    EXPECT_EQ(writer.written, "0123456789");
    EXPECT_EQ(writer.calls.size(), 4u);
    EXPECT_EQ(stream.fill, 0u);
}

TEST_F(OutputStreamTest, FailedFlushEmptiesStreamAndReportsFailure) {
    stream_put_string(&stream, "lost");
    writer.fail_calls = 1;
    EXPECT_LT(stream_flush(&stream), 0);
    EXPECT_EQ(stream.fill, 0u);
    stream_put_string(&stream, "kept");
    EXPECT_EQ(stream_flush(&stream), 4);
    EXPECT_EQ(writer.written, "kept");
}

}  // namespace
