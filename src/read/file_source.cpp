#include "read/file_source.h"

FileSource::FileSource(int fd)
    : fd_(fd), size_(platform_regular_file_size(fd)), offset_(0), ended_(false) {}

FileSource::~FileSource() {
    (void)platform_close(fd_);  // read only: closing loses nothing
}

long FileSource::read(void* buffer, std::size_t count) {
    if (ended_) return 0;
    const long n = origin_ >= 0 ? platform_read_from(fd_, buffer, count, origin_ + offset_)
                                : platform_read(fd_, buffer, count);
    if (n == 0) ended_ = true;
    if (n > 0) offset_ += n;
    return n;
}

int64_t FileSource::bytes_left() {
    if (size_ < 0 || ended_) return -1;
    return size_ > offset_ ? size_ - offset_ : 0;
}

int64_t FileSource::skip(int64_t count) {
    if (size_ < 0 || ended_) return -1;
    const int64_t left = size_ > offset_ ? size_ - offset_ : 0;
    const int64_t step = count < left ? count : left;
    if (origin_ < 0) {
        const int64_t at = platform_position(fd_);
        if (at < 0) return -1;
        origin_ = at - offset_;
    }
    offset_ += step;
    return step;
}

long FileSource::copy_to_file(FileHandle file, std::size_t count) {
    if (size_ < 0 || ended_) return -1;
    // The copy starts at the descriptor's position.
    if (origin_ >= 0 && platform_seek_to(fd_, origin_ + offset_) != 0) return -1;
    const long n = platform_copy_to_file(fd_, file, count);
    if (n > 0) offset_ += n;
    return n;
}
