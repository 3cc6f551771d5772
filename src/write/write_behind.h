// The thread that writes the archive's buffers to its file while the next ones are filled.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "write/ordered_pool.h"

/// A ring of `buffers` buffers of `buffer_size` bytes each: the caller fills one, hands it
/// over, and one thread writes the buffers to `fd` in the order they were handed over while
/// the caller fills the next. Where no thread can be started, each buffer is written when
/// the ring needs it back, in the same order. After a write fails nothing more is written,
/// and the failure comes back from the next hand_over() or drain(). All calls come from
/// one thread.
class WriteBehind {
   public:
    /// `buffers` and `buffer_size`: at least 1.
    WriteBehind(int fd, std::size_t buffers, std::size_t buffer_size);
    /// Stops the writer (buffers not written yet are dropped) and waits for it.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    /// The buffer to fill next (buffer_size bytes).
    char* buffer() { return slots_[pool_.next_slot()].data.get(); }
    std::size_t buffer_size() const { return buffer_size_; }

    /// Hands the first `count` bytes of buffer() over to be written; buffer() is another one
    /// then, waiting for a write to end where all are taken. Returns 0, or the error number
    /// of a write that failed before.
    int hand_over(std::size_t count);
    /// Waits until every buffer handed over is written. Returns 0, or the error number of a
    /// write that failed.
    int drain();
    /// Stops the writer and waits for it; buffers it has not begun to write are dropped.
    void stop() { pool_.stop(); }

   private:
    struct Slot {
        std::unique_ptr<char[]> data;
        std::size_t count = 0;
        int error = 0;  // the write of this buffer (or one before it) failed so
    };
    static constexpr int NOT_DONE = -2;
    // Takes back the oldest buffer handed over, once written (waiting for that when
    // `wait`): its error (0: none); NOT_DONE when there is none to take back.
    int take_back(bool wait);
    void write_slot(Slot& slot);

    const int fd_;
    const std::size_t buffer_size_;
    std::vector<Slot> slots_;
    int failed_ = 0;    // the writer's own: the first write that failed, nothing written after it
    OrderedPool pool_;  // last: its thread stops before the slots go
};
