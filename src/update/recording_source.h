// A byte source that keeps what it passed on, so that the entries read from it can be
// written out again byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "read/byte_source.h"

/// Passes the reads of another source through, keeping every byte from a mark on.
class RecordingSource : public ByteSource {
   public:
    explicit RecordingSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}

    long read(void* buffer, std::size_t count) override;
    bool finish() override { return inner_->finish(); }
    uint64_t origin_bytes() const override { return inner_->origin_bytes(); }
    int64_t origin_size() const override { return inner_->origin_size(); }
    int descriptor() const override { return inner_->descriptor(); }

    /// Bytes passed on so far.
    int64_t passed() const { return passed_; }
    /// The kept bytes from offset `from` (at least the mark) for `count` bytes.
    const char* kept(int64_t from) const {
        return kept_.data() + static_cast<std::size_t>(from - kept_from_);
    }
    /// Forgets the bytes before offset `offset`.
    void mark(int64_t offset);

   private:
    std::unique_ptr<ByteSource> inner_;
    int64_t passed_ = 0;
    std::string kept_;  // the bytes from kept_from_ to passed_
    int64_t kept_from_ = 0;
};
