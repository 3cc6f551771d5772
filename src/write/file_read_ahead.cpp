#include "write/file_read_ahead.h"

#include "platform/platform.h"

namespace {

// Reads waiting before an idle reader is woken: one wake-up then serves several files (a
// wake-up costs about what reading a small cached file does), and a file whose read has not
// started when the writer comes to it is read by the writer.
constexpr std::size_t WAKE_AFTER = 8;

}  // namespace

FileReadAhead::FileReadAhead(int threads, std::size_t max_files, std::size_t max_bytes)
    : slots_(max_files > 0 ? max_files : 1),
      ring_(max_bytes),
      jobs_(slots_.size(), threads, WAKE_AFTER, OrderedPool::Unstarted::run_by_caller,
            [this](std::size_t slot, std::size_t) { read_file(slots_[slot]); }) {}

FileReadAhead::~FileReadAhead() {
    jobs_.stop();
    while (jobs_.in_flight() > 0)
        release();
}

void FileReadAhead::read_file(FileRead& read) {
    read.got = 0;
    read.error = 0;
    read.ended = false;
    read.end_size = -1;
    read.open_error = 0;
    if (read.check_regular && platform_check_regular(read.fd) != 0) {
        read.open_error = platform_error();
        // Only read from: closing cannot lose anything.
        (void)platform_close(read.fd);
        read.fd = -1;
        return;
    }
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

bool FileReadAhead::has_room(std::size_t want) const {
    return !jobs_.full() && ring_.fits(want);
}

void FileReadAhead::submit(int fd, std::size_t want, bool close_at_end, bool check_regular) {
    FileRead& read = slots_[jobs_.next_slot()];
    read.fd = fd;
    read.want = want;
    read.close_at_end = close_at_end;
    read.check_regular = check_regular;
    // Without memory for it (none could be had), the writer reads the file itself.
    read.unread = !ring_.fits(want);
    read.data = read.unread ? nullptr : ring_.take(want);
    jobs_.submit();
}

FileRead* FileReadAhead::take_oldest() {
    if (taken_ != nullptr) return taken_;
    const std::size_t slot = jobs_.take_oldest(true);
    taken_ = slot == OrderedPool::NONE ? nullptr : &slots_[slot];
    return taken_;
}

void FileReadAhead::release() {
    taken_ = nullptr;
    FileRead& read = slots_[jobs_.oldest_slot()];
    if (read.fd >= 0) (void)platform_close(read.fd);
    read.fd = -1;
    if (!read.unread) ring_.free_oldest(read.want);
    jobs_.release();
}
