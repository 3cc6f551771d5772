#include "driver/thread_budget.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// Writer threads of an extraction beyond these gain nothing: the kernel serializes the
// creation of files in one directory, and the reader has its own work per entry.
constexpr int MAX_WRITERS = 6;

// The threads that read ahead at most: enough to keep a disk's queue busy; beyond that the
// writer is the limit.
constexpr int MOST_READERS = 4;

}  // namespace

ThreadBudget::ThreadBudget(int threads, int cpus)
    : threads_(threads > 0 ? threads : std::max(cpus, 1)),
      cpus_(std::max(cpus, 1)),
      chosen_(threads <= 0) {}

// The reader takes one of the run's threads, and so does the read-ahead thread when there
// is one. A single writer only takes turns with the reader (a tree took 10% longer on two
// processors), and so do writers on one processor. Two writers beside the reader do gain
// on two processors, where the kernel's work of making the files waits for the one that
// sleeps (a tree of 8000 files on tmpfs: 160 against 224 ms), so that is the default there
// when nothing reads ahead.
int ThreadBudget::extraction_writers(bool reading_ahead) const {
    int writers = threads_ - 1 - (reading_ahead ? 1 : 0);
    if (chosen_ && !reading_ahead) writers = std::max(writers, 2);
    if (writers < 2 || cpus_ < 2) return 0;
    return std::min(writers, MAX_WRITERS);
}

// On one processor the readers only take turns with the writer: a tree of cached files took
// 20% longer; so does a single reader beside the writer on two (189 against 169 ms), the
// default there.
int ThreadBudget::file_readers() const {
    return threads_ > 2 && cpus_ > 1 ? std::min(threads_ - 1, MOST_READERS) : 0;
}

// On two processors two workers of a slow decoder take 1.37 s where one takes 2.63 (the
// tree as .tar.bz2; the reader's own work is small beside the decoding); two of zstd made
// -O of a many-framed stream 20% slower than one thread.
int ThreadBudget::decoder_threads(bool slow_decoder) const {
    const int usable = std::min(threads_, cpus_);
    if (usable >= 3) return usable - 1;
    return slow_decoder ? usable : 1;
}

ThreadBudget thread_budget(const RunOptions& options) {
    return ThreadBudget(options.threads, platform_usable_cpus());
}
