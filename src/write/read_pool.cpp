#include "write/read_pool.h"

#include "platform/platform.h"

#if defined(TAR_HAVE_THREADS)
#include <system_error>
#endif

namespace {

// The slot of the `count`-th read in a ring of `slots`.
std::size_t slot_of(uint64_t count, std::size_t slots) {
    return static_cast<std::size_t>(count % slots);
}

#if defined(TAR_HAVE_THREADS)
// Reads waiting before an idle reader is woken: one wake-up then serves several files (a
// wake-up costs about what reading a small cached file does), and a file whose read has not
// started when the writer comes to it is read by the writer.
constexpr uint64_t WAKE_AFTER = 8;
#endif

}  // namespace

void ReadPool::read_file(FileRead& read) {
    read.got = 0;
    read.error = 0;
    read.ended = false;
    read.end_size = -1;
    if (!read.unread) {
        while (read.got < read.want) {
            const long n = platform_read(read.fd, read.data + read.got, read.want - read.got);
            if (n < 0) {
                read.error = platform_error();
                break;
            }
            if (n == 0) {
                read.ended = true;
                break;
            }
            read.got += static_cast<std::size_t>(n);
        }
    }
    if (read.close_at_end && !read.unread) {
        EntryStat now;
        if (platform_stat_fd(read.fd, &now) == 0) {
            read.end_size = now.size;
            read.end_mtime = now.mtime;
            read.end_mtime_nsec = now.mtime_nsec;
            read.end_ctime = now.ctime;
        }
        // Only read from: closing cannot lose anything.
        (void)platform_close(read.fd);
        read.fd = -1;
    }
}

bool ReadPool::has_room(std::size_t want) const {
    if (submitted_ - taken_ == slots_.size()) return false;
    return ring_.fits(want);
}

void ReadPool::release() {
    FileRead& read = slots_[slot_of(taken_, slots_.size())];
    if (read.fd >= 0) (void)platform_close(read.fd);
    read.fd = -1;
    if (!read.unread) ring_.free_oldest(read.want);
    ++taken_;
}

FileRead& ReadPool::fill_slot(int fd, std::size_t want, bool close_at_end) {
    FileRead& read = slots_[slot_of(submitted_, slots_.size())];
    read.fd = fd;
    read.want = want;
    read.close_at_end = close_at_end;
    // Without memory for it (none could be had), the writer reads the file itself.
    read.unread = !ring_.fits(want);
    read.data = read.unread ? nullptr : ring_.take(want);
    return read;
}

#if defined(TAR_HAVE_THREADS)

ReadPool::ReadPool(int threads, std::size_t max_files, std::size_t max_bytes)
    : slots_(max_files > 0 ? max_files : 1), ring_(max_bytes), done_(slots_.size(), 0) {
    for (int i = 0; i < threads; ++i) {
        try {
            readers_.emplace_back(&ReadPool::work, this);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started do the work
        }
    }
}

ReadPool::~ReadPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& reader : readers_) {
        reader.join();
    }
    while (taken_ < submitted_)
        release();
}

void ReadPool::submit(int fd, std::size_t want, bool close_at_end) {
    (void)fill_slot(fd, want, close_at_end);
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_[slot_of(submitted_, slots_.size())] = 0;
        ++submitted_;
        wake = idle_ > 0 && submitted_ - next_to_read_ >= WAKE_AFTER;
    }
    if (wake) work_ready_.notify_one();
}

FileRead* ReadPool::take_oldest() {
    if (taken_ == submitted_) return nullptr;
    const std::size_t slot = slot_of(taken_, slots_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    if (next_to_read_ == taken_) {
        // No reader has started it: reading it here is sooner than waking one.
        ++next_to_read_;
        lock.unlock();
        read_file(slots_[slot]);
        return &slots_[slot];
    }
    if (done_[slot] == 0) {
        waiting_ = true;
        work_done_.wait(lock, [&] { return done_[slot] != 0; });
        waiting_ = false;
    }
    return &slots_[slot];
}

void ReadPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!stopping_ && next_to_read_ == submitted_) {
            ++idle_;
            work_ready_.wait(lock, [&] { return stopping_ || next_to_read_ < submitted_; });
            --idle_;
        }
        if (stopping_) return;
        const std::size_t slot = slot_of(next_to_read_++, slots_.size());
        lock.unlock();
        read_file(slots_[slot]);
        lock.lock();
        done_[slot] = 1;
        if (waiting_) work_done_.notify_one();
    }
}

#else  // no threads: every file is read when its read is taken

ReadPool::ReadPool(int, std::size_t max_files, std::size_t max_bytes)
    : slots_(max_files > 0 ? max_files : 1), ring_(max_bytes) {}

ReadPool::~ReadPool() {
    while (taken_ < submitted_)
        release();
}

void ReadPool::submit(int fd, std::size_t want, bool close_at_end) {
    (void)fill_slot(fd, want, close_at_end);
    ++submitted_;
}

FileRead* ReadPool::take_oldest() {
    if (taken_ == submitted_) return nullptr;
    FileRead& read = slots_[slot_of(taken_, slots_.size())];
    read_file(read);
    return &read;
}

#endif
