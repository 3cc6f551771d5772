#include "read/threaded_source.h"

#include <cstring>

#include "common/thread_start.h"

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
    self->held_messages_->append(bytes, count);
}

void ThreadedSource::start(std::unique_ptr<ByteSource> inner) {
    inner_ = std::move(inner);
    origin_size_ = inner_->origin_size();
    descriptor_ = inner_->descriptor();
    // Without a thread the reader fills each slot itself when it needs one.
    alone_ = !start_thread(thread_, [this] { produce(); });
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

// Reads the next slot's bytes from the inner source; only one thread fills at a time (the
// thread, or the reader when there is none). Returns the inner read's result.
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
    if (alone_ && filled_ == released_) {
        (void)fill(slots_[static_cast<std::size_t>(filled_ % slots_.size())]);
    }
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (filled_ == released_) {
            // Empty: wait until half the ring is filled (or the thread has ended), so that a
            // decoder slower than the reader wakes it once per half ring, not once per slot.
            reader_waits_ = true;
            changed_.wait(hold, [this] {
                return filled_ - released_ >= slots_.size() / 2 ||
                       (filled_ > released_ && producer_done_);
            });
            reader_waits_ = false;
        }
        current_ = &slots_[static_cast<std::size_t>(released_ % slots_.size())];
    }
    // The reader has come as far as this slot: what was read ahead behind it is not counted.
    origin_bytes_ = current_->origin_after;
    offset_ = 0;
    if (!current_->messages.empty()) {
        messages_.relay(current_->messages.data(), current_->messages.size());
    }
    if (current_->result > 0) return true;
    ended_ = true;
    end_result_ = current_->result;
    // The thread has filled its last slot and is ending: it is joined before the reader
    // acts on the end or the failure, so that a run that ends here (a fatal read error)
    // never ends the process while the thread is still winding down (which Windows, and
    // wine most of all, handle poorly).
    stop();
    return false;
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
    if (current_ == nullptr && !take_slot()) return end_result_;
    *bytes = current_->bytes.get() + offset_;
    const std::size_t n = current_->length - offset_;
    offset_ = current_->length;
    lent_ = true;
    return static_cast<long>(n);
}

long ThreadedSource::read(void* buffer, std::size_t count) {
    return_lent();
    if (ended_) return end_result_;
    if (current_ == nullptr && !take_slot()) return end_result_;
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
    while (!ended_) {
        if (current_ != nullptr) release_slot();
        if (!take_slot()) break;
    }
    stop();
    const bool whole = inner_->finish();
    if (!after_messages_.empty()) {
        messages_.relay(after_messages_.data(), after_messages_.size());
        after_messages_.clear();
    }
    return whole;
}

uint64_t ThreadedSource::origin_bytes() const {
    return origin_bytes_;  // the reader's own
}

bool ThreadedSource::explain_failure(uint64_t limit) {
    return_lent();
    uint64_t seen = 0;
    while (!ended_ && seen < limit) {
        if (current_ != nullptr) {
            seen += current_->length - offset_;
            release_slot();
        }
        if (!take_slot()) break;
    }
    if (ended_ && end_result_ < 0) return true;  // the failure's message came with its slot
    if (!ended_) return false;
    stop();
    const bool told = inner_->explain_failure(limit > seen ? limit - seen : 0);
    if (!after_messages_.empty()) {
        messages_.relay(after_messages_.data(), after_messages_.size());
        after_messages_.clear();
    }
    return told;
}
