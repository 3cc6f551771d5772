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
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    held_messages_ = &after_messages_;
}

void ThreadedSource::produce() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold,
                          [this] { return stopping_ || filled_ - released_ < slots_.size(); });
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
    {
        const std::lock_guard<std::mutex> hold(lock_);
        origin_bytes_ = inner_->origin_bytes();
        ++filled_;
    }
    changed_.notify_all();
    return n;
}

// Waits for the next filled slot and makes it current; gives out its messages.
bool ThreadedSource::take_slot() {
    if (alone_ && filled_ == released_) {
        (void)fill(slots_[static_cast<std::size_t>(filled_ % slots_.size())]);
    }
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return filled_ > released_; });
        current_ = &slots_[static_cast<std::size_t>(released_ % slots_.size())];
    }
    offset_ = 0;
    if (!current_->messages.empty()) {
        messages_.relay(current_->messages.data(), current_->messages.size());
    }
    if (current_->result > 0) return true;
    ended_ = true;
    end_result_ = current_->result;
    return false;
}

// Gives the current slot back to the thread.
void ThreadedSource::release_slot() {
    current_ = nullptr;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ++released_;
    }
    changed_.notify_all();
}

long ThreadedSource::read(void* buffer, std::size_t count) {
    if (ended_) return end_result_;
    if (current_ == nullptr && !take_slot()) return end_result_;
    const std::size_t left = current_->length - offset_;
    const std::size_t n = count < left ? count : left;
    std::memcpy(buffer, current_->bytes.get() + offset_, n);
    offset_ += n;
    if (offset_ == current_->length) release_slot();
    return static_cast<long>(n);
}

bool ThreadedSource::finish() {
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
    const std::lock_guard<std::mutex> hold(lock_);
    return origin_bytes_;
}

bool ThreadedSource::explain_failure(uint64_t limit) {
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
