// The run's threads shared out once: what each pool gets for --threads and the processors,
// as the README promises it.
#include "driver/thread_budget.h"

#include <gtest/gtest.h>

namespace {

struct BudgetCase {
    int threads;  // --threads (0: the processors)
    int cpus;
    int total;
    bool read_ahead;
    int writers;        // beside a read-ahead thread
    int writers_alone;  // with none
    int file_readers;
    bool archive_writer;
    int decoders;       // of zstd or gzip
    int slow_decoders;  // of bzip2 or xz
};

TEST(ThreadBudget, SharesTheThreadsOut) {
    const BudgetCase cases[] = {
        {1, 8, 1, false, 0, 0, 0, false, 1, 1},  // the sequential program
        {0, 1, 1, false, 0, 0, 0, false, 1, 1},  // one processor
        {0, 2, 2, true, 0, 2, 0, true, 1, 2},    // a single writer or reader only takes turns;
                                                 // two writers beside the reader alone, and
                                                 // two workers of a slow decoder, do gain
        {2, 2, 2, true, 0, 0, 0, true, 1, 2},    // two threads asked for are two
        {3, 2, 3, true, 0, 2, 2, true, 1, 2},
        {8, 1, 8, true, 0, 0, 0, false, 1, 1},  // threads asked for, on one processor
        {0, 4, 4, true, 2, 3, 3, true, 3, 3},
        {0, 15, 15, true, 6, 6, 4, true, 14, 14},  // at most 6 writers and 4 readers
        {-2, 0, 1, false, 0, 0, 0, false, 1, 1},   // nonsense stays one thread
    };
    for (const BudgetCase& c : cases) {
        const ThreadBudget budget(c.threads, c.cpus);
        const testing::Message at = testing::Message() << c.threads << " on " << c.cpus;
        EXPECT_EQ(budget.threads(), c.total) << at;
        EXPECT_EQ(budget.read_ahead(), c.read_ahead) << at;
        EXPECT_EQ(budget.extraction_writers(true), c.writers) << at;
        EXPECT_EQ(budget.extraction_writers(false), c.writers_alone) << at;
        EXPECT_EQ(budget.file_readers(), c.file_readers) << at;
        EXPECT_EQ(budget.archive_writer(), c.archive_writer) << at;
        EXPECT_EQ(budget.decoder_threads(false), c.decoders) << at;
        EXPECT_EQ(budget.decoder_threads(true), c.slow_decoders) << at;
    }
}

}  // namespace
