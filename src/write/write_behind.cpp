#include "write/write_behind.h"

#include "platform/platform.h"

WriteBehind::WriteBehind(int fd, std::size_t buffers, std::size_t buffer_size)
    : fd_(fd),
      buffer_size_(buffer_size > 0 ? buffer_size : 1),
      slots_(buffers > 0 ? buffers : 1),
      pool_(slots_.size(), 1, 1, OrderedPool::Unstarted::wait_for_a_worker,
            [this](std::size_t slot, std::size_t) { write_slot(slots_[slot]); }) {
    for (Slot& slot : slots_)
        slot.data.reset(new char[buffer_size_]);
}

WriteBehind::~WriteBehind() {
    stop();
}

// One thread runs every write, in order (the pool's one worker, or the caller's where it
// has none): failed_ is only ever that thread's.
void WriteBehind::write_slot(Slot& slot) {
    slot.error = failed_;
    if (failed_ != 0 || slot.count == 0) return;
    if (platform_write(fd_, slot.data.get(), slot.count) != static_cast<long>(slot.count)) {
        failed_ = platform_error();
        // A write that failed without saying why still failed.
        if (failed_ == 0) failed_ = -1;
        slot.error = failed_;
    }
}

int WriteBehind::take_back(bool wait) {
    const std::size_t slot = pool_.take_oldest(wait);
    if (slot == OrderedPool::NONE) return NOT_DONE;
    const int error = slots_[slot].error;
    pool_.release();
    return error;
}

int WriteBehind::hand_over(std::size_t count) {
    slots_[pool_.next_slot()].count = count;
    pool_.submit();
    // Buffers already written come back at once; where every one is taken, the oldest is
    // waited for.
    for (;;) {
        const int error = take_back(pool_.full());
        if (error == NOT_DONE) return 0;
        if (error != 0) return error;
    }
}

int WriteBehind::drain() {
    for (;;) {
        const int error = take_back(true);
        if (error == NOT_DONE) return 0;
        if (error != 0) return error;
    }
}
