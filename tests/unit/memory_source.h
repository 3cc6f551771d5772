// A byte source over bytes in memory, for tests: it may hand out only a few bytes per read,
// fail once its bytes are used up instead of ending, and it records what it was asked.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "read/byte_source.h"

class MemorySource : public ByteSource {
   public:
    explicit MemorySource(std::string data, std::size_t per_read = 0, bool fail_at_end = false)
        : data_(std::move(data)), per_read_(per_read), fail_at_end_(fail_at_end) {}

    long read(void* buffer, std::size_t count) override {
        asked.push_back(count);
        if (position >= data_.size()) return fail_at_end_ ? -1 : 0;
        std::size_t n = data_.size() - position < count ? data_.size() - position : count;
        if (per_read_ != 0 && n > per_read_) n = per_read_;
        std::memcpy(buffer, data_.data() + position, n);
        position += n;
        return static_cast<long>(n);
    }

    /// The bytes handed out so far, as a file source counts its origin's.
    uint64_t origin_bytes() const override { return position; }

    std::size_t position = 0;
    std::vector<std::size_t> asked;

   private:
    std::string data_;
    std::size_t per_read_;
    bool fail_at_end_;
};
