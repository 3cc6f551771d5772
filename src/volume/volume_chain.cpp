#include "volume/volume_chain.h"

#include <cstring>

#include "platform/platform.h"
#include "volume/volume_header.h"
#include "volume/volume_prompt.h"

VolumeChain::VolumeChain(std::vector<std::string> names, Messages& messages)
    : names_(std::move(names)), messages_(messages) {
    open(0);
}

VolumeChain::~VolumeChain() {
    if (fd_ >= 0) (void)platform_close(fd_);  // read only
}

void VolumeChain::open(std::size_t index) {
    if (fd_ >= 0) (void)platform_close(fd_);  // read only
    current_ = index;
    trailing_zeros_ = 0;
    fd_ = platform_open_read(names_[index].c_str());
    if (fd_ < 0) {
        messages_.fatal(Msg::open_failed, names_[index], platform_error_text(platform_error()));
    }
}

namespace {

// Reads a whole block of `fd`; returns the count read (less at its end), or -1.
long read_block(int fd, char* block) {
    std::size_t got = 0;
    while (got < BLOCK_SIZE) {
        const long n = platform_read(fd, block + got, BLOCK_SIZE - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

}  // namespace

void VolumeChain::count_trailing_zeros(const char* bytes, std::size_t count) {
    std::size_t zeros = 0;
    while (zeros < count && bytes[count - 1 - zeros] == '\0')
        ++zeros;
    trailing_zeros_ = zeros == count ? trailing_zeros_ + zeros : zeros;
}

// The continuation header in first_ must go on with the entry where the volume before
// ended, where it ended (or, between entries, name the next one at offset 0): else the
// volumes were given out of order.
void VolumeChain::check_continuation() {
    std::string name;
    uint64_t left = 0;
    uint64_t done = 0;
    const bool in_data = tracker_.in_data(&name, &left, &done);
    const std::string cut = name.substr(0, sizeof first_.name);
    const std::string continued(first_.name, strnlen(first_.name, sizeof first_.name));
    const auto offset = static_cast<uint64_t>(decode_number(
        reinterpret_cast<const char*>(&first_) + CONTINUATION_OFFSET_AT, CONTINUATION_OFFSET_SIZE));
    // Between entries GNU tar names the next entry, at offset 0; its own header follows.
    if ((!in_data || left == 0) && offset == 0) return;
    if (!in_data || cut != continued || offset != done) {
        messages_.fatal(Msg::volume_out_of_order, names_[current_], in_data ? name : continued);
    }
}

void VolumeChain::pass_volume_start() {
    char* block = reinterpret_cast<char*>(&first_);
    for (;;) {
        const long got = read_block(fd_, block);
        if (got < 0) messages_.fatal(Msg::read_error);
        if (got == BLOCK_SIZE && is_volume_start_header(first_)) {
            // A label names the volume; a continuation's data follows it, as the archive's.
            if (first_.typeflag != TYPE_FLAG_MULTIVOLUME) continue;
            check_continuation();
            return;
        }
        // No continuation: the volume before must have ended between entries.
        std::string name;
        uint64_t left = 0;
        uint64_t done = 0;
        if (tracker_.in_data(&name, &left, &done) && left > 0) {
            messages_.fatal(Msg::volume_out_of_order, names_[current_], name);
        }
        first_pos_ = 0;
        first_len_ = static_cast<std::size_t>(got);
        return;
    }
}

long VolumeChain::read(void* buffer, std::size_t count) {
    for (;;) {
        if (first_pos_ < first_len_) {
            const std::size_t left = first_len_ - first_pos_;
            const std::size_t n = count < left ? count : left;
            std::memcpy(buffer, reinterpret_cast<const char*>(&first_) + first_pos_, n);
            tracker_.feed(static_cast<const char*>(buffer), n);
            first_pos_ += n;
            passed_ += n;
            return static_cast<long>(n);
        }
        const long n = platform_read(fd_, buffer, count);
        if (n != 0) {
            if (n > 0) {
                tracker_.feed(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
                passed_ += static_cast<uint64_t>(n);
                count_trailing_zeros(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
            }
            return n;
        }
        // A volume that ends in end blocks ends the archive; one that does not is continued
        // on the next, which the terminal names when no more were given.
        if (current_ + 1 >= names_.size() && trailing_zeros_ >= 2 * BLOCK_SIZE) {
            if (!volno_file_.empty()) {
                write_volno_file(volno_file_, static_cast<int>(current_ + 1), messages_);
                volno_file_.clear();
            }
            return 0;
        }
        if (has_script_) {
            // The script may name the next volume; else the next -f name, else the same.
            std::string name =
                current_ + 1 < names_.size() ? names_[current_ + 1] : names_[current_];
            if (!run_volume_script(script_, static_cast<int>(current_ + 2), names_[current_], &name,
                                   messages_)) {
                messages_.end_run();
            }
            if (current_ + 1 < names_.size()) {
                names_[current_ + 1] = name;
            } else {
                names_.push_back(name);
            }
        } else if (current_ + 1 >= names_.size()) {
            // The archive goes on (its end blocks are still to come): the terminal names the
            // next volume, if there is one.
            std::string name = names_.back();
            if (!ask_next_volume(static_cast<int>(current_ + 2), &name, messages_)) return 0;
            names_.push_back(name);
        }
        open(current_ + 1);
        pass_volume_start();
    }
}
