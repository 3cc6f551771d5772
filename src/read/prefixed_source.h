// A source whose first bytes were read already (to tell its format), served again first.
#pragma once

#include <cstddef>
#include <string>

#include "read/byte_source.h"

/// Gives out `prefix`, then the rest of `inner`. Skips and kernel copies go to the inner
/// source once the prefix is given out.
class PrefixedSource : public ByteSource {
   public:
    PrefixedSource(ByteSource& inner, std::string prefix)
        : inner_(inner), prefix_(std::move(prefix)) {}

    long read(void* buffer, std::size_t count) override;
    int64_t bytes_left() override;
    int64_t file_position() const override;
    int64_t skip(int64_t count) override;
    long copy_to_file(FileHandle file, std::size_t count) override;
    bool finish() override { return inner_.finish(); }
    bool explain_failure(uint64_t limit) override { return inner_.explain_failure(limit); }
    uint64_t origin_bytes() const override { return inner_.origin_bytes(); }
    int64_t origin_size() const override { return inner_.origin_size(); }
    int descriptor() const override { return inner_.descriptor(); }

    /// The bytes read ahead to tell the format.
    const std::string& prefix() const { return prefix_; }
    /// The source read after them.
    const ByteSource& inner() const { return inner_; }

   private:
    std::size_t prefix_left() const { return prefix_.size() - taken_; }

    ByteSource& inner_;
    std::string prefix_;
    std::size_t taken_ = 0;  // bytes of the prefix given out
};

/// Reads up to `count` bytes from the start of `source` (fewer only at its end). Returns
/// them, or sets `failed` when a read failed.
std::string read_prefix(ByteSource& source, std::size_t count, bool* failed);
