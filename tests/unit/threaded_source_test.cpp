#include "read/threaded_source.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_source.h"
#include "read/read_window.h"

namespace {

void capture(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

// Hands out pieces of 100 bytes "0000...", "1111...", and writes a message with piece
// `talk_at`; fails (with a message) instead of giving piece `fail_at`.
class TalkingSource : public ByteSource {
   public:
    TalkingSource(Messages& messages, int pieces, int talk_at, int fail_at)
        : messages_(messages), pieces_(pieces), talk_at_(talk_at), fail_at_(fail_at) {}

    long read(void* buffer, std::size_t count) override {
        if (next_ == pieces_) return 0;
        if (next_ == fail_at_) {
            messages_.say(Msg::inflate_error, next_);
            return -1;
        }
        if (next_ == talk_at_) messages_.say(Msg::connect_failed, next_);
        const std::size_t n = count < 100 ? count : 100;
        std::memset(buffer, '0' + next_ % 10, n);
        ++next_;
        return static_cast<long>(n);
    }
    bool finish() override {
        messages_.say(Msg::unexpected_end_of_compressed);
        return false;
    }

   private:
    Messages& messages_;
    int pieces_;
    int talk_at_;
    int fail_at_;
    int next_ = 0;
};

TEST(ThreadedSource, DeliversWhatTheInnerSourceGivesWhateverTheSizes) {
    std::string data;
    for (int i = 0; i < 20000; ++i)
        data += static_cast<char>(i * 31 + i / 7);
    for (const std::size_t per_read : {1u, 4096u, 0u}) {
        for (const std::size_t slot : {1u, 1000u, 65536u}) {
            Messages messages;
            ThreadedSource ahead(messages, slot, 3);
            ahead.start(std::make_unique<MemorySource>(data, per_read));
            std::string got;
            char buffer[777];
            for (;;) {
                const long n = ahead.read(buffer, sizeof buffer);
                ASSERT_GE(n, 0);
                if (n == 0) break;
                got.append(buffer, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(got, data) << per_read << " " << slot;
            EXPECT_EQ(ahead.read(buffer, 1), 0);
            EXPECT_TRUE(ahead.finish());
        }
    }
}

TEST(ThreadedSource, MessagesComeWhereTheirBytesAre) {
    std::string seen;
    Messages messages(capture, &seen);
    ThreadedSource ahead(messages, 100, 4);
    ahead.start(std::make_unique<TalkingSource>(ahead.inner_messages(), 10, 2, 5));
    char buffer[100];
    for (int piece = 0;; ++piece) {
        const long n = ahead.read(buffer, sizeof buffer);
        seen.append("[").append(std::to_string(n)).append("]");
        if (n <= 0) break;
    }
    // The thread has read piece 2 (and failed at piece 5) long before the reader gets there.
    EXPECT_EQ(seen, "[100][100]connect failed, error 2!\n[100][100][100]inflate error 5\n[-1]");
    EXPECT_EQ(ahead.read(buffer, 1), -1);
}

// A failure is looked for as far as the limit, as a reader without the thread looks: one
// that lies further on is not told, though the thread has long come to it.
TEST(ThreadedSource, ExplainsOnlyAFailureWithinTheLimit) {
    const struct {
        uint64_t limit;
        bool told;
    } cases[] = {{400, false}, {450, false}, {451, true}, {10000, true}};
    for (const auto& c : cases) {
        std::string seen;
        Messages messages(capture, &seen);
        ThreadedSource ahead(messages, 100, 8);
        // 500 bytes, then the failure; the reader has taken 50, so 450 lie before it.
        ahead.start(std::make_unique<TalkingSource>(ahead.inner_messages(), 10, -1, 5));
        char buffer[50];
        ASSERT_EQ(ahead.read(buffer, sizeof buffer), 50);
        EXPECT_EQ(ahead.explain_failure(c.limit), c.told) << c.limit;
        EXPECT_EQ(seen, c.told ? "inflate error 5\n" : "") << c.limit;
    }
}

TEST(ThreadedSource, FinishTakesInTheRestThenAsksTheInnerSource) {
    std::string seen;
    Messages messages(capture, &seen);
    ThreadedSource ahead(messages, 100, 2);
    ahead.start(std::make_unique<TalkingSource>(ahead.inner_messages(), 8, 6, -1));
    char buffer[10];
    ASSERT_EQ(ahead.read(buffer, sizeof buffer), 10);
    EXPECT_FALSE(ahead.finish());
    EXPECT_EQ(seen, "connect failed, error 6!\nunexpected end of compressed input\n");
}

TEST(ThreadedSource, CountsTheOriginBehindWhatTheReaderHasTaken) {
    // The thread reads all five slots ahead; the count follows the reader's slot.
    Messages messages;
    ThreadedSource ahead(messages, 100, 8);
    ahead.start(std::make_unique<MemorySource>(std::string(500, 'x'), 100));
    char buffer[100];
    for (uint64_t taken = 100; taken <= 500; taken += 100) {
        ASSERT_EQ(ahead.read(buffer, sizeof buffer), 100);
        EXPECT_EQ(ahead.origin_bytes(), taken);
    }
    EXPECT_TRUE(ahead.finish());
    EXPECT_EQ(ahead.origin_bytes(), 500u);
}

TEST(ThreadedSource, StopsCleanlyWhenTheReaderGivesUpEarly) {
    Messages messages;
    ThreadedSource ahead(messages, 16, 2);
    ahead.start(std::make_unique<MemorySource>(std::string(100000, 'x'), 7));
    char buffer[5];
    EXPECT_EQ(ahead.read(buffer, sizeof buffer), 5);
}  // the destructor stops and joins the thread

}  // namespace

namespace {

// Reads `window` to its end, every `every`th turn a read of `read_size` bytes, the other
// turns taking at most `take_size` of the held bytes.
std::string read_mixed(ReadWindow& window, int every, std::size_t read_size,
                       std::size_t take_size) {
    std::string got;
    std::string buffer(read_size, '\0');
    for (int turn = 0;; ++turn) {
        if (turn % every == 0) {
            const long n = window.read(buffer.data(), read_size);
            EXPECT_GE(n, 0);
            if (n <= 0) break;
            got.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (window.held() == 0 && window.fill() <= 0) break;
        const std::size_t take = window.held() < take_size ? window.held() : take_size;
        got.append(window.held_bytes(), take);
        window.consume(take);
    }
    return got;
}

// A window over the thread takes its buffers lent, not copied: the bytes are the same,
// whether read through, taken as held, or mixed with reads, and the messages keep their
// place.
TEST(ThreadedSource, LentBuffersGiveTheSameBytesThroughAWindow) {
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>(i * 37 + i / 11);
    for (const std::size_t slot : {1000u, 65536u}) {
        Messages messages;
        ThreadedSource ahead(messages, slot, 3);
        ahead.start(std::make_unique<MemorySource>(data, 5000));
        ReadWindow window(ahead);
        const std::string got = read_mixed(window, 3, 3000, 1500);
        EXPECT_TRUE(got == data) << "slot " << slot;
        EXPECT_TRUE(window.finish());
    }
}

}  // namespace

namespace {

bool never_pays(bool, uint64_t, uint64_t) {
    return false;
}
bool always_pays(bool, uint64_t, uint64_t) {
    return true;
}
bool changes_every_time(bool threaded, uint64_t, uint64_t) {
    return !threaded;
}

// Whether the thread is stopped, started again or never changed, the reader gets the same
// bytes with the same messages in the same places as without the thread.
TEST(ThreadedSource, StoppingAndRestartingTheThreadKeepsBytesAndMessages) {
    const ThreadedSource::Judge judges[] = {never_pays, always_pays, changes_every_time};
    for (const ThreadedSource::Judge judge : judges) {
        for (const uint64_t window : {100u, 250u}) {
            for (int talk_at = 0; talk_at < 12; ++talk_at) {
                for (const int fail_at : {-1, 9, 14}) {
                    std::string seen;
                    Messages messages(capture, &seen);
                    ThreadedSource ahead(messages, 100, 4);
                    ahead.judge_by(judge, window);
                    ahead.start(std::make_unique<TalkingSource>(ahead.inner_messages(), 16, talk_at,
                                                                fail_at));
                    std::string expected;
                    char buffer[100];
                    for (int piece = 0; piece <= 16; ++piece) {
                        const long n = ahead.read(buffer, sizeof buffer);
                        if (piece == talk_at && piece != fail_at) {
                            expected += "connect failed, error " + std::to_string(piece) + "!\n";
                        }
                        const long want = piece == fail_at ? -1 : piece == 16 ? 0 : 100;
                        if (piece == fail_at)
                            expected += "inflate error " + std::to_string(piece) + "\n";
                        expected += "[" + std::to_string(want) + "]";
                        seen.append("[").append(std::to_string(n)).append("]");
                        if (n > 0) {
                            EXPECT_EQ(buffer[0], '0' + piece % 10);
                            EXPECT_EQ(ahead.origin_bytes(), 0u);  // the talking source counts none
                        }
                        if (n <= 0) break;
                    }
                    EXPECT_EQ(seen, expected) << window << " " << talk_at << " " << fail_at;
                    if (judge != changes_every_time) {
                        EXPECT_EQ(ahead.reads_inline(), judge == never_pays);
                    }
                }
            }
        }
    }
}

// Read inline, the source counts its origin and lets the inner source finish, through a
// window as well as by plain reads.
TEST(ThreadedSource, InlineReadsCountAndFinishLikeTheInnerSource) {
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>(i * 37 + i / 11);
    for (const ThreadedSource::Judge judge : {never_pays, changes_every_time}) {
        Messages messages;
        ThreadedSource ahead(messages, 1000, 3);
        ahead.judge_by(judge, 5000);
        ahead.start(std::make_unique<MemorySource>(data, 3000));
        ReadWindow window(ahead);
        const std::string got = read_mixed(window, 2, 2500, 1700);
        EXPECT_TRUE(got == data);
        EXPECT_EQ(ahead.origin_bytes(), data.size());
        EXPECT_TRUE(window.finish());
    }
}

}  // namespace
