// Reading a source ahead in a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "read/byte_source.h"

/// Reads another source (a socket, a decoder) in a thread of its own, a few buffers ahead of
/// the reader, so that fetching and decoding go on while entries are parsed and written.
/// Memory is bounded: `slots` buffers of `slot_size` bytes. What the inner source writes to
/// its messages (inner_messages()) while it reads ahead is given out when the reader
/// reaches the bytes it came with: the run's messages keep the order of a run without the
/// thread. When no thread can be started, the reader reads the inner source itself, with
/// the same results.
///
/// The thread pays only when the reader has work of its own to do beside it: where the
/// reader spends nearly all its time waiting for the thread (a fast decoder, its output
/// thrown away), handing buffers over and the cache they cost are all the thread adds. So
/// the reader judges every stretch of the stream (a window of decoded bytes, which grows
/// with every change) and, where the thread does not pay, stops it and reads the inner
/// source itself; where its own work comes back, the thread starts again.
class ThreadedSource : public ByteSource {
   public:
    /// Whether reading ahead pays for a reader whose own work took `busy` nanoseconds of
    /// `elapsed` over the last window, `threaded` telling whether the thread read ahead
    /// then (with it, the reader's work is the time it did not wait for the thread;
    /// without, the time outside the inner source's reads).
    using Judge = bool (*)(bool threaded, uint64_t busy, uint64_t elapsed);
    /// The default judge: the thread goes below a tenth of the time, comes back above a
    /// third (between the two, what is in place stays).
    static bool thread_pays(bool threaded, uint64_t busy, uint64_t elapsed);

    ThreadedSource(Messages& messages, std::size_t slot_size, std::size_t slots);
    ~ThreadedSource() override;
    ThreadedSource(const ThreadedSource&) = delete;
    ThreadedSource& operator=(const ThreadedSource&) = delete;

    /// The messages the inner source must write to.
    Messages& inner_messages() { return inner_messages_; }
    /// Starts reading `inner` (made with inner_messages()) in the thread.
    void start(std::unique_ptr<ByteSource> inner);

    long read(void* buffer, std::size_t count) override;
    /// Lends the rest of the current buffer (the next one's when it is used up): it goes
    /// back to the thread at the next call.
    long lend(const char** bytes) override;
    /// Takes in what is left, then lets the inner source verify its end.
    bool finish() override;
    /// Takes in what was read ahead (at most `limit` bytes), then lets the inner source tell.
    bool explain_failure(uint64_t limit) override;
    uint64_t origin_bytes() const override;
    int64_t origin_size() const override { return origin_size_; }
    int descriptor() const override { return descriptor_; }

    /// Judges by `judge` after the first `window` decoded bytes (and windows twice as long
    /// after every change); before start().
    void judge_by(Judge judge, uint64_t window) {
        judge_ = judge;
        window_ = window;
    }
    /// Whether the reader reads the inner source itself now (no thread reads ahead).
    bool reads_inline() const { return inline_; }

   private:
    using Clock = std::chrono::steady_clock;

    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t length = 0;     // bytes of data
        long result = 0;            // the inner read's result: > 0 data, 0 end, -1 failure
        std::string messages;       // written while this slot was filled
        uint64_t origin_after = 0;  // the inner source's origin_bytes() once it was filled
    };

    static void hold_message(void* context, const char* bytes, std::size_t count);
    void produce();
    long fill(Slot& slot);
    bool take_slot();
    long read_inline(void* buffer, std::size_t count);
    bool go_inline_when_drained();
    void count_window(uint64_t bytes);
    void judge_window();
    void relay_after_messages();
    bool next_is_plain_data() const;
    void release_slot();
    void return_lent();
    void stop();

    Messages& messages_;
    Messages inner_messages_;
    std::unique_ptr<ByteSource> inner_;
    std::size_t slot_size_;
    std::vector<Slot> slots_;
    std::thread thread_;
    bool inline_ = false;       // no thread reads ahead: the reader reads the inner source
    bool draining_ = false;     // the thread has been stopped: its slots are taken, then inline
    bool inner_ended_ = false;  // an inline read ended or failed: no thread starts again

    mutable std::mutex lock_;  // guards the counts and the stop flag below
    std::condition_variable changed_;
    uint64_t filled_ = 0;          // slots filled by the thread so far
    uint64_t released_ = 0;        // slots the reader has finished with
    bool reader_waits_ = false;    // the reader waits for a filled slot
    bool producer_waits_ = false;  // the thread waits for free slots (half the ring)
    bool producer_done_ = false;   // the last slot (the end or a failure) is filled
    bool stopping_ = false;

    // The reader's side.
    uint64_t origin_bytes_ = 0;  // the origin's bytes behind the slot being read
    Slot* current_ = nullptr;    // the slot being read, or nullptr
    std::size_t offset_ = 0;     // bytes of current_ already given out
    bool lent_ = false;          // current_ is lent out: released at the next call
    bool ended_ = false;         // the end or a failure has been given out
    long end_result_ = 0;
    std::string* held_messages_ = nullptr;  // where the inner source's messages go (nullptr:
                                            // out at once, read inline)
    std::string after_messages_;            // its messages once the thread has stopped
    int64_t origin_size_ = -1;
    int descriptor_ = -1;

    // Judging the thread's worth, on the reader's side.
    Judge judge_ = thread_pays;
    uint64_t window_ = uint64_t{8} << 20;  // decoded bytes per judgement
    uint64_t window_given_ = 0;            // decoded bytes given out in this window
    Clock::time_point window_start_;
    Clock::duration window_other_{};  // waits for the thread, or inline reads, in this window
};
