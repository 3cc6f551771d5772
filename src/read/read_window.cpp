#include "read/read_window.h"

#include <cstring>

namespace {

// The source is read ahead into one buffer and served from there; a request at least as
// large as the read-ahead window bypasses it. After a skip by seeking, the window starts
// small again (a listing reads little more than the next header), and it doubles with
// every refill that was read through.
constexpr std::size_t AHEAD_MAX = 64 * 1024;
constexpr std::size_t AHEAD_MIN = 4096;

}  // namespace

ReadWindow::ReadWindow(ByteSource& source)
    : source_(source),
      bytes_(new char[AHEAD_MAX]),
      data_(bytes_.get()),
      window_(AHEAD_MAX),
      limit_(AHEAD_MAX),
      restart_(AHEAD_MIN) {}

void ReadWindow::limit_read_ahead(std::size_t limit) {
    limit_ = limit < AHEAD_MIN ? AHEAD_MIN : limit > AHEAD_MAX ? AHEAD_MAX : limit;
    if (window_ > limit_) window_ = limit_;
}

void ReadWindow::start_small_after_skips(std::size_t size) {
    constexpr std::size_t HEADER_BLOCK = 512;
    restart_ = size < HEADER_BLOCK ? HEADER_BLOCK : size > AHEAD_MAX ? AHEAD_MAX : size;
}

long ReadWindow::fetch(char* buffer, std::size_t count) {
    const long n = source_.read(buffer, count);
    if (n == 0) ended_ = true;
    if (progress_ != nullptr) progress_->update(source_.origin_bytes());
    return n;
}

long ReadWindow::read(char* out, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        if (pos_ < len_) {
            const std::size_t n = len_ - pos_ < count - total ? len_ - pos_ : count - total;
            std::memcpy(out + total, data_ + pos_, n);
            pos_ += n;
            total += n;
            continue;
        }
        if (ended_) break;
        const std::size_t want = count - total;
        if (want >= window_) {
            const long n = fetch(out + total, want);
            if (n < 0) return -1;
            total += static_cast<std::size_t>(n);
            continue;
        }
        const long n = fetch(bytes_.get(), window_);
        if (n < 0) return -1;
        data_ = bytes_.get();
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        if (window_ < limit_) window_ = window_ * 2 < limit_ ? window_ * 2 : limit_;
    }
    delivered_ += total;
    return static_cast<long>(total);
}

long ReadWindow::fill() {
    const std::size_t held = len_ - pos_;
    if (ended_ || held == AHEAD_MAX) return static_cast<long>(held);
    if (held == 0) {
        // A source that holds its bytes already (the read-ahead thread's buffers) lends
        // them: they are not copied once more.
        const char* lent = nullptr;
        const long n = source_.lend(&lent);
        if (n != ByteSource::CANNOT_LEND) {
            if (n == 0) ended_ = true;
            if (progress_ != nullptr) progress_->update(source_.origin_bytes());
            if (n < 0) return -1;
            data_ = n > 0 ? lent : bytes_.get();
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return n;
        }
    }
    if (pos_ > 0 || data_ != bytes_.get()) {
        std::memmove(bytes_.get(), data_ + pos_, held);
        data_ = bytes_.get();
        pos_ = 0;
        len_ = held;
    }
    const long n = fetch(bytes_.get() + held, AHEAD_MAX - held);
    if (n < 0) return -1;
    len_ = held + static_cast<std::size_t>(n);
    return static_cast<long>(len_);
}

int64_t ReadWindow::skip(int64_t count) {
    const int64_t done = skip_bytes(count);
    if (done > 0) delivered_ += static_cast<uint64_t>(done);
    return done;
}

int64_t ReadWindow::skip_bytes(int64_t count) {
    if (count <= 0) return 0;
    const std::size_t held = len_ - pos_;
    int64_t done = static_cast<int64_t>(held) < count ? static_cast<int64_t>(held) : count;
    pos_ += static_cast<std::size_t>(done);
    if (done == count) return done;
    if (!ended_) {
        const int64_t skipped = source_.skip(count - done);
        if (skipped >= 0) {
            if (progress_ != nullptr) progress_->update(source_.origin_bytes());
            window_ = restart_ < limit_ ? restart_ : limit_;
            return done + skipped;
        }
    }
    // The source cannot seek: read through.
    while (done < count) {
        if (pos_ == len_) {
            const long now = fill();
            if (now < 0) return -1;
            if (now == 0) break;
        }
        const auto left = static_cast<uint64_t>(count - done);
        const std::size_t take = len_ - pos_ < left ? len_ - pos_ : static_cast<std::size_t>(left);
        pos_ += take;
        done += static_cast<int64_t>(take);
    }
    return done;
}

int64_t ReadWindow::source_left() {
    if (ended_) return -1;
    return source_.bytes_left();
}

int64_t ReadWindow::file_position() const {
    const int64_t next = source_.file_position();
    return next < 0 ? -1 : next - static_cast<int64_t>(len_ - pos_);
}

long ReadWindow::copy_to_file(FileHandle file, std::size_t count) {
    if (pos_ < len_ || ended_) return -1;
    const long copied = source_.copy_to_file(file, count);
    if (copied > 0) delivered_ += static_cast<uint64_t>(copied);
    return copied;
}

void ReadWindow::explain_failure() {
    // A damaged or cut compressed stream shows within a few MiB of where the tar went wrong.
    constexpr uint64_t LOOK_AHEAD = 8 << 20;
    (void)source_.explain_failure(LOOK_AHEAD);
}
