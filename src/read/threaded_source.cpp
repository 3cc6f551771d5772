#include "read/threaded_source.h"

#include <cstring>

#include "common/thread_start.h"

namespace {

// Windows grow twice as long with every change, up to this: a stream whose reader goes
// between fast and slow stretches changes seldom, and never more than once a window.
constexpr uint64_t WINDOW_MOST = uint64_t{1} << 30;

}  // namespace

bool ThreadedSource::thread_pays(bool threaded, uint64_t busy, uint64_t elapsed) {
    // With the thread, a reader busy a tenth of the time can gain at most a tenth, less
    // than what the hand-over and the buffers' cache cost a fast decoder (a zstd stream of
    // zeros to /dev/null: a sixth slower); without it, the reader's share looks larger (its
    // writes are no longer hidden behind the waits), so only a third is worth the thread
    // again: a fast stream to /dev/null reads a fifth of its time outside the decoder.
    return threaded ? busy * 10 >= elapsed : busy * 3 > elapsed;
}

ThreadedSource::ThreadedSource(Messages& messages, std::size_t slot_size, std::size_t slots)
    : messages_(messages),
      inner_messages_(hold_message, this),
      slot_size_(slot_size),
      slots_(slots),
      held_messages_(&after_messages_) {
    for (Slot& slot : slots_)
        slot.bytes.reset(new char[slot_size_]);
}

ThreadedSource::~ThreadedSource() {
    stop();
}

void ThreadedSource::hold_message(void* context, const char* bytes, std::size_t count) {
    auto* self = static_cast<ThreadedSource*>(context);
    // Read inline, the inner source's messages go out at once, as they would without the
    // thread (also one that ends the run).
    if (self->held_messages_ == nullptr) {
        self->messages_.relay(bytes, count);
    } else {
        self->held_messages_->append(bytes, count);
    }
}

void ThreadedSource::start(std::unique_ptr<ByteSource> inner) {
    inner_ = std::move(inner);
    origin_size_ = inner_->origin_size();
    descriptor_ = inner_->descriptor();
    window_start_ = Clock::now();
    // Without a thread the reader reads the inner source itself.
    inline_ = !start_thread(thread_, [this] { produce(); });
    if (inline_) held_messages_ = nullptr;
}

void ThreadedSource::stop() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    // Always woken: the thread may wait for free slots.
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    held_messages_ = &after_messages_;
}

void ThreadedSource::produce() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (!stopping_ && filled_ - released_ == slots_.size()) {
                // Full: wait until half the slots are free again, so that a reader slower
                // than the decoder wakes this thread once per half ring, not once per slot.
                producer_waits_ = true;
                changed_.wait(
                    hold, [this] { return stopping_ || filled_ - released_ <= slots_.size() / 2; });
                producer_waits_ = false;
            }
            if (stopping_) return;
            slot = &slots_[static_cast<std::size_t>(filled_ % slots_.size())];
        }
        if (fill(*slot) <= 0) return;  // the end or a failure: nothing more comes
    }
}

// Reads the next slot's bytes from the inner source, in the thread. Returns the inner read's
// result.
long ThreadedSource::fill(Slot& slot) {
    // Only the filling thread touches a slot between its release and its filling.
    slot.messages.clear();
    held_messages_ = &slot.messages;
    const long n = inner_->read(slot.bytes.get(), slot_size_);
    held_messages_ = &after_messages_;
    slot.result = n;
    slot.length = n > 0 ? static_cast<std::size_t>(n) : 0;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        slot.origin_after = inner_->origin_bytes();
        ++filled_;
        if (n <= 0) producer_done_ = true;
        wake = reader_waits_ && (filled_ - released_ >= slots_.size() / 2 || producer_done_);
    }
    if (wake) changed_.notify_all();
    return n;
}

// Waits for the next filled slot and makes it current; gives out its messages.
bool ThreadedSource::take_slot() {
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (filled_ == released_) {
            // Empty: wait until half the ring is filled (or the thread has ended), so that a
            // decoder slower than the reader wakes it once per half ring, not once per slot.
            const Clock::time_point begin = Clock::now();
            reader_waits_ = true;
            changed_.wait(hold, [this] {
                return filled_ - released_ >= slots_.size() / 2 ||
                       (filled_ > released_ && producer_done_);
            });
            reader_waits_ = false;
            window_other_ += Clock::now() - begin;
        }
        current_ = &slots_[static_cast<std::size_t>(released_ % slots_.size())];
    }
    // The reader has come as far as this slot: what was read ahead behind it is not counted.
    origin_bytes_ = current_->origin_after;
    offset_ = 0;
    if (!current_->messages.empty()) {
        messages_.relay(current_->messages.data(), current_->messages.size());
    }
    if (current_->result > 0) {
        count_window(current_->length);
        return true;
    }
    ended_ = true;
    end_result_ = current_->result;
    // The thread has filled its last slot and is ending: it is joined before the reader
    // acts on the end or the failure, so that a run that ends here (a fatal read error)
    // never ends the process while the thread is still winding down (which Windows, and
    // wine most of all, handle poorly).
    stop();
    return false;
}

// The thread has been stopped to read inline: once the reader has taken every slot it
// filled, the reader reads the inner source itself. Returns whether it does now.
bool ThreadedSource::go_inline_when_drained() {
    if (!draining_) return false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (filled_ > released_) return false;
    }
    draining_ = false;
    inline_ = true;
    held_messages_ = nullptr;
    return true;
}

// Counts `bytes` given out; judges the window when it is full.
void ThreadedSource::count_window(uint64_t bytes) {
    window_given_ += bytes;
    if (window_given_ >= window_) judge_window();
}

// Stops the thread, or starts it again, as the window's times call for.
void ThreadedSource::judge_window() {
    const Clock::time_point now = Clock::now();
    const Clock::duration elapsed = now - window_start_;
    const Clock::duration busy =
        elapsed > window_other_ ? elapsed - window_other_ : Clock::duration{};
    const auto ns = [](Clock::duration d) {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    };
    const bool threaded = !inline_ && !draining_;
    const bool pays = judge_(threaded, ns(busy), ns(elapsed));
    if (threaded && !pays) {
        // What the thread has read ahead is still given out first, in its order.
        stop();
        draining_ = true;
        window_ = window_ * 2 < WINDOW_MOST ? window_ * 2 : WINDOW_MOST;
    } else if (inline_ && pays && !inner_ended_) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = false;
        }
        // Set before the thread reads them.
        inline_ = false;
        held_messages_ = &after_messages_;
        if (start_thread(thread_, [this] { produce(); })) {
            window_ = window_ * 2 < WINDOW_MOST ? window_ * 2 : WINDOW_MOST;
        } else {
            inline_ = true;
            held_messages_ = nullptr;
        }
    }
    window_start_ = Clock::now();
    window_given_ = 0;
    window_other_ = Clock::duration{};
}

// Reads the inner source in the reader's own thread; its messages are given out at once,
// as they would be without the thread.
long ThreadedSource::read_inline(void* buffer, std::size_t count) {
    const Clock::time_point begin = Clock::now();
    const long n = inner_->read(buffer, count);
    window_other_ += Clock::now() - begin;
    relay_after_messages();
    if (n <= 0) {
        inner_ended_ = true;
    } else {
        count_window(static_cast<uint64_t>(n));
    }
    return n;
}

void ThreadedSource::relay_after_messages() {
    if (after_messages_.empty()) return;
    messages_.relay(after_messages_.data(), after_messages_.size());
    after_messages_.clear();
}

// Gives the current slot back to the thread.
void ThreadedSource::release_slot() {
    current_ = nullptr;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ++released_;
        wake = producer_waits_ && filled_ - released_ <= slots_.size() / 2;
    }
    if (wake) changed_.notify_all();
}

// Whether the next slot is filled with data that came without messages: a read may go on
// into it at once, and its bytes reach the reader in the same call.
bool ThreadedSource::next_is_plain_data() const {
    const std::lock_guard<std::mutex> hold(lock_);
    if (filled_ == released_) return false;
    const Slot& next = slots_[static_cast<std::size_t>(released_ % slots_.size())];
    return next.result > 0 && next.messages.empty();
}

// The lent slot goes back once the reader calls again: it is done with those bytes.
void ThreadedSource::return_lent() {
    if (!lent_) return;
    lent_ = false;
    release_slot();
}

long ThreadedSource::lend(const char** bytes) {
    return_lent();
    if (ended_) return end_result_;
    if (current_ == nullptr) {
        // Read inline, the reader's own buffer is the one to read into.
        if (inline_ || go_inline_when_drained()) return CANNOT_LEND;
        if (!take_slot()) return end_result_;
    }
    *bytes = current_->bytes.get() + offset_;
    const std::size_t n = current_->length - offset_;
    offset_ = current_->length;
    lent_ = true;
    return static_cast<long>(n);
}

long ThreadedSource::read(void* buffer, std::size_t count) {
    return_lent();
    if (ended_) return end_result_;
    if (current_ == nullptr) {
        if (inline_ || go_inline_when_drained()) return read_inline(buffer, count);
        if (!take_slot()) return end_result_;
    }
    auto* out = static_cast<char*>(buffer);
    std::size_t given = 0;
    // Fills the request from as many slots as are ready: one write of a large request does
    // not become one write per slot further on. Each pass gives out at least one byte.
    for (;;) {
        const std::size_t left = current_->length - offset_;
        const std::size_t n = count - given < left ? count - given : left;
        std::memcpy(out + given, current_->bytes.get() + offset_, n);
        offset_ += n;
        given += n;
        if (offset_ == current_->length) release_slot();
        if (given == count || current_ != nullptr || !next_is_plain_data()) break;
        (void)take_slot();
    }
    return static_cast<long>(given);
}

bool ThreadedSource::finish() {
    return_lent();
    // What the thread read ahead is the rest of the stream: take it in, to its end.
    while (!ended_ && !inline_) {
        if (current_ != nullptr) release_slot();
        if (go_inline_when_drained() || !take_slot()) break;
    }
    stop();
    const bool whole = inner_->finish();
    relay_after_messages();
    return whole;
}

uint64_t ThreadedSource::origin_bytes() const {
    return inline_ ? inner_->origin_bytes() : origin_bytes_;  // the reader's own
}

bool ThreadedSource::explain_failure(uint64_t limit) {
    return_lent();
    uint64_t seen = 0;
    while (!ended_ && !inline_ && seen < limit) {
        if (current_ != nullptr) {
            seen += current_->length - offset_;
            release_slot();
        }
        // A failure that lies beyond the limit is not looked at, whether or not the thread
        // has come to it yet: as without the thread, which reads no further.
        if (seen >= limit) break;
        if (go_inline_when_drained() || !take_slot()) break;
    }
    if (ended_ && end_result_ < 0) return true;  // the failure's message came with its slot
    if (!ended_ && (!inline_ || seen >= limit)) return false;
    stop();
    const bool told = inner_->explain_failure(limit > seen ? limit - seen : 0);
    relay_after_messages();
    return told;
}
