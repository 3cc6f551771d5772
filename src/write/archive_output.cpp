#include "write/archive_output.h"

#include <algorithm>
#include <cstring>

#include "common/filter_program.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t OUT_SIZE = 64 * 1024;
// Buffers the writer thread may have before the one being filled waits for it.
constexpr std::size_t WRITE_BEHIND_BUFFERS = 16;

}  // namespace

ArchiveOutput::ArchiveOutput(int fd, std::string name, Messages& messages)
    : fd_(fd),
      name_(std::move(name)),
      messages_(messages),
      buffer_(new char[OUT_SIZE]),
      out_(buffer_.get()) {
    owner_entry_.set(messages_.thread_owners(), this);
}

ArchiveOutput::~ArchiveOutput() = default;

void ArchiveOutput::stop_threads() {
    if (encoder_ != nullptr) encoder_->stop_threads();
    if (behind_ != nullptr) {
        // The run ends anyway: a write that fails here changes nothing.
        (void)behind_->drain();
        behind_->stop();
    }
}

void ArchiveOutput::write_behind() {
    if (behind_ != nullptr || program_ != nullptr || !takes_kernel_copies()) return;
    flush();
    behind_ = std::make_unique<WriteBehind>(fd_, WRITE_BEHIND_BUFFERS, OUT_SIZE);
    out_ = behind_->buffer();
}

bool ArchiveOutput::compress(const EncoderSettings& settings) {
    encoder_ = make_encoder(settings, *this);
    return encoder_ != nullptr;
}

bool ArchiveOutput::hold_first_bytes(int64_t offset, std::size_t count) {
    if (platform_seek(fd_, offset + static_cast<int64_t>(count)) != 0) return false;
    held_.clear();
    held_.reserve(count);
    hold_count_ = count;
    hold_offset_ = offset;
    return true;
}

bool ArchiveOutput::write_bytes(const void* bytes, std::size_t count) {
    if (held_.size() < hold_count_) {
        const std::size_t take = std::min(count, hold_count_ - held_.size());
        held_.append(static_cast<const char*>(bytes), take);
        written_ += take;
        bytes = static_cast<const char*>(bytes) + take;
        count -= take;
        if (count == 0) return true;
    }
    if (volumes_ != nullptr) {
        if (!volumes_->write(static_cast<const char*>(bytes), count)) return false;
    } else if (platform_write(fd_, bytes, count) != static_cast<long>(count)) {
        return false;
    }
    written_ += count;
    if (progress_ != nullptr) progress_->update(written_);
    return true;
}

void ArchiveOutput::write_out(const void* bytes, std::size_t count, Msg failure) {
    if (count == 0) return;
    const bool written =
        encoder_ != nullptr ? encoder_->write(bytes, count) : write_bytes(bytes, count);
    if (!written) fail_write(failure, platform_error());
}

void ArchiveOutput::fail_write(Msg failure, int err) {
    // A program that stopped reading says why it did: that is the failure to show.
    if (program_ != nullptr && !program_->finish()) messages_.end_run();
    messages_.fatal(failure, name_, platform_error_text(err));
}

void ArchiveOutput::entry_starts() {
    if (encoder_ == nullptr) return;
    flush();  // nothing is held with an encoder; kept so whatever comes first goes first
    if (!encoder_->entry_starts()) fail_write(Msg::write_error, platform_error());
}

void ArchiveOutput::flush_with(Msg failure) {
    if (behind_ != nullptr) {
        if (fill_ > 0) pass_on();
        const int err = behind_->drain();
        if (err != 0) fail_write(failure, err);
        return;
    }
    const std::size_t n = fill_;
    fill_ = 0;
    write_out(out_, n, failure);
}

void ArchiveOutput::pass_on() {
    if (behind_ == nullptr) {
        flush();
        return;
    }
    const std::size_t n = fill_;
    fill_ = 0;
    const int err = behind_->hand_over(n);
    out_ = behind_->buffer();
    if (err != 0) fail_write(Msg::write_error, err);
    written_ += n;
    if (progress_ != nullptr) progress_->update(written_);
}

void ArchiveOutput::put(const void* bytes, std::size_t count) {
    bytes_ += count;
    if (encoder_ != nullptr) {
        // The encoder collects its blocks itself: a copy here would only cost time.
        write_out(bytes, count, Msg::write_error);
        return;
    }
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        if (fill_ == OUT_SIZE) pass_on();
        const std::size_t room = OUT_SIZE - fill_;
        const std::size_t n = count < room ? count : room;
        std::memcpy(out_ + fill_, p, n);
        fill_ += n;
        p += n;
        count -= n;
    }
}

void ArchiveOutput::put_record(const void* bytes, std::size_t count) {
    flush();
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const std::size_t n = count < OUT_SIZE ? count : OUT_SIZE;
        std::memcpy(out_, p, n);
        fill_ = n;
        bytes_ += n;
        flush_with(Msg::short_write_in_record);
        p += n;
        count -= n;
    }
}

bool ArchiveOutput::takes_kernel_copies() {
    // Data that an encoder takes cannot go around it.
    if (encoder_ != nullptr) return false;
    // Bytes that are held back must pass through write().
    if (held_.size() < hold_count_ || volumes_ != nullptr) return false;
    if (kernel_copy_ < 0) kernel_copy_ = platform_regular_file_size(fd_) >= 0 ? 1 : 0;
    return kernel_copy_ == 1;
}

uint64_t ArchiveOutput::put_file_data(int fd, uint64_t count, int* error) {
    *error = 0;
    uint64_t copied = 0;
    while (count > 0) {
        if (count >= PLATFORM_KERNEL_COPY_MIN && takes_kernel_copies()) {
            flush();
            const uint64_t want =
                count < PLATFORM_KERNEL_COPY_MAX ? count : PLATFORM_KERNEL_COPY_MAX;
            const long n = platform_copy_between(fd, fd_, want);
            if (n == 0) return copied;
            if (n > 0) {
                bytes_ += static_cast<uint64_t>(n);
                written_ += static_cast<uint64_t>(n);
                if (progress_ != nullptr) progress_->update(written_);
                count -= static_cast<uint64_t>(n);
                copied += static_cast<uint64_t>(n);
                continue;
            }
            // The kernel cannot copy here: read and write instead, which also tells a
            // real read or write failure.
            kernel_copy_ = 0;
        }
        if (fill_ == OUT_SIZE) pass_on();
        const std::size_t room = OUT_SIZE - fill_;
        const std::size_t want = count < room ? static_cast<std::size_t>(count) : room;
        const long n = platform_read(fd, out_ + fill_, want);
        if (n < 0) {
            *error = platform_error();
            return copied;
        }
        if (n == 0) return copied;
        fill_ += static_cast<std::size_t>(n);
        bytes_ += static_cast<uint64_t>(n);
        count -= static_cast<uint64_t>(n);
        copied += static_cast<uint64_t>(n);
        if (encoder_ != nullptr) flush();
    }
    return copied;
}

void ArchiveOutput::close_archive() {
    flush();
    behind_.reset();
    if (encoder_ != nullptr && !encoder_->finish()) messages_.fatal(Msg::write_error);
    if (hold_count_ > 0) {
        // Everything behind the held bytes is on the device before they make it reachable.
        if (platform_sync(fd_) != 0 ||
            platform_write_at(fd_, held_.data(), held_.size(), hold_offset_) !=
                static_cast<long>(held_.size())) {
            messages_.fatal(Msg::write_error);
        }
        hold_count_ = 0;
    }
    const int closed = volumes_ != nullptr ? volumes_->close() : platform_close(fd_);
    if (closed != 0) messages_.fatal(Msg::write_error);
}
