// The run's listing and messages in the archive's order, while the work of some entries is
// finished elsewhere and out of order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages.h"
#include "listing/lister.h"

/// The output of a run as a row of parts, written strictly in their order. The reader (one
/// thread) adds its text to the newest part; a part may also take the text of one job that
/// runs elsewhere, and is whole once the reader has closed it and its job has finished. A
/// part is written as soon as every part before it is whole, so that what comes out is what
/// a run without jobs writes. At most `capacity` parts are kept. Parts are named by their
/// number in the row, from 0.
class OrderedOutput {
   public:
    /// Called on the reader's thread before a job's fatal message ends the run.
    using EndHook = void (*)(void* context);

    /// Listing text goes to `lister`, messages to `messages` (with relay()). `before_end`
    /// (with `context`) is called before a job's fatal message ends the run.
    OrderedOutput(std::size_t capacity, Lister& lister, Messages& messages,
                  EndHook before_end = nullptr, void* context = nullptr);
    OrderedOutput(const OrderedOutput&) = delete;
    OrderedOutput& operator=(const OrderedOutput&) = delete;

    // The reader's side.

    /// Adds listing text (or a message) to the newest part, opening one when it was closed.
    /// Waits, writing out, while `capacity` parts are kept.
    void add(bool listing, const char* bytes, std::size_t count);
    /// The newest part (opened when it was closed), which takes the text of a job now.
    uint64_t attach_job();
    /// Ends the newest part for the reader: what it adds next goes to a new one.
    void close();
    /// Writes out the parts, in order, as far as they are whole; the first part that is not
    /// yet whole is written as far as it goes. A part whose job ended the run with a fatal
    /// message ends it here, once written (Messages::end_run()): nothing behind it is ever
    /// written. Returns true when every part is written and whole.
    bool write_ready();
    /// Waits until every part before `part` is whole and written, then writes `part` as far
    /// as it goes.
    void write_through(uint64_t part);
    /// Waits until every part the reader has closed is whole, and writes everything out
    /// (the reader's open part as far as it goes).
    void write_all();
    /// The first part not yet wholly written out: every part before it is.
    uint64_t first_unwritten();
    /// Whether a part that ended the run has been written (the run is ending).
    bool stopped() const { return stopped_; }
    /// Whether text is being written out now (the messages it goes to are told again).
    bool writing() const { return writing_; }

    // A job's side (any thread).

    /// Adds a message of the job of part `part`.
    void add_job_text(uint64_t part, const char* bytes, std::size_t count);
    /// The job of part `part` has finished; `failed`: it left something out (the run ends
    /// with status 1); `fatal`: its last message ended the run.
    void job_finished(uint64_t part, bool failed, bool fatal);

   private:
    struct Mark {
        std::size_t end;  // where this piece of the text ends
        bool listing;     // listing text, or messages
    };
    // How a part's job finished, set by the job without the lock.
    static constexpr uint8_t JOB_DONE = 1;
    static constexpr uint8_t JOB_FAILED = 2;
    static constexpr uint8_t JOB_FATAL = 4;
    struct Part {
        std::string text;
        std::vector<Mark> marks;
        std::size_t written = 0;         // bytes of text written out
        std::size_t marks_written = 0;   // pieces wholly written out
        bool open = true;                // the reader may add to it
        bool job = false;                // a job adds to it
        std::atomic<uint8_t> finish{0};  // JOB_ bits
    };

    static void append_to_part(Part* part, bool listing, const char* bytes, std::size_t count);
    static bool whole(const Part& part) {
        return !part.open && (!part.job || (part.finish.load() & JOB_DONE) != 0);
    }
    /// Waits (the reader, with the lock held) until the first part is whole.
    void wait_first_whole(std::unique_lock<std::mutex>& hold);
    Part& at(uint64_t id) { return parts_[static_cast<std::size_t>(id % parts_.size())]; }
    /// The reader's part, opened when closed (with the lock held; may let it go to wait).
    Part& reader_part(std::unique_lock<std::mutex>& hold);
    /// Takes the unwritten text of the first part into pending_ (with the lock held) and
    /// drops the part when it is whole. Returns whether it was; sets *fatal for a part that
    /// ended the run.
    bool take_first(bool* failed, bool* fatal);
    void write_pending();

    Lister& lister_;
    Messages& messages_;
    EndHook before_end_;
    void* context_;
    std::vector<Part> parts_;  // a ring
    std::mutex lock_;
    std::condition_variable finished_;
    std::atomic<bool> waiting_{false};  // the reader waits for a job to finish
    // Parts first_ to first_ + count_ - 1 are kept; the last one is the reader's while
    // reader_open_.
    uint64_t first_ = 0;
    std::size_t count_ = 0;
    bool reader_open_ = false;
    bool stopped_ = false;  // a fatal part was written: nothing more is
    bool writing_ = false;  // write_pending() is at work
    // The reader's copy of text taken from the first part, written without the lock.
    std::string pending_;
    std::vector<Mark> pending_marks_;
};
