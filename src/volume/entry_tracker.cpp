#include "volume/entry_tracker.h"

#include <cstring>

namespace {

std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

void EntryTracker::take_header() {
    fill_ = 0;
    if (block_.name[0] == '\0') return;  // an end block
    const int64_t size = decode_number(block_.size, sizeof block_.size);
    const uint64_t length = size > 0 ? static_cast<uint64_t>(size) : 0;
    skip_ = round_up_to_block(static_cast<int64_t>(length));
    data_ = false;
    long_name_record_ = false;
    switch (block_.typeflag) {
        case TYPE_FLAG_LONG_NAME:
            long_name_.clear();
            long_name_record_ = true;
            size_ = length;
            return;
        case TYPE_FLAG_LONG_LINK:
        case TYPE_FLAG_PAX_ENTRY:
        case TYPE_FLAG_PAX_GLOBAL:
            return;
        default:
            name_ = long_name_.empty() ? field(block_.name, sizeof block_.name) : long_name_;
            long_name_.clear();
            data_ = true;
            size_ = length;
            passed_ = 0;
    }
}

void EntryTracker::feed(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (skip_ > 0) {
            const std::size_t n = skip_ < count ? static_cast<std::size_t>(skip_) : count;
            if (long_name_record_ && long_name_.size() < size_) {
                const std::size_t text = size_ - long_name_.size() < n
                                             ? static_cast<std::size_t>(size_ - long_name_.size())
                                             : n;
                long_name_.append(bytes, strnlen(bytes, text));
            }
            if (data_) passed_ += n;
            skip_ -= n;
            bytes += n;
            count -= n;
            continue;
        }
        const std::size_t n = BLOCK_SIZE - fill_ < count ? BLOCK_SIZE - fill_ : count;
        std::memcpy(reinterpret_cast<char*>(&block_) + fill_, bytes, n);
        fill_ += n;
        bytes += n;
        count -= n;
        if (fill_ == BLOCK_SIZE) take_header();
    }
}

bool EntryTracker::in_data(std::string* name, uint64_t* left, uint64_t* done) const {
    if (!data_ || skip_ == 0) return false;
    *name = name_;
    *done = passed_ < size_ ? passed_ : size_;
    *left = size_ - *done;
    return true;
}
