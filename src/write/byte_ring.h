// Memory for pieces that are given back in the order they were taken.
#pragma once

#include <cstddef>
#include <memory>

/// A ring of bytes, allocated once: each piece taken is contiguous, and pieces are freed
/// oldest first. A piece that does not fit before the ring's end starts at its beginning,
/// and the bytes left at the end count as used until it is freed.
class ByteRing {
   public:
    /// A ring of `capacity` bytes; of none when that much memory cannot be had.
    explicit ByteRing(std::size_t capacity);

    /// Whether a piece of `count` bytes can be taken now.
    bool fits(std::size_t count) const;
    /// The next piece of `count` bytes (more than 0). Call only when fits(count).
    char* take(std::size_t count);
    /// Frees the oldest piece not yet freed; `count` is the size it was taken with.
    void free_oldest(std::size_t count);

    /// Bytes in use, with those skipped at the end.
    std::size_t used() const { return used_; }

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
    std::size_t head_ = 0;  // where the next piece goes
    std::size_t tail_ = 0;  // where the oldest piece (or the skip before it) starts
    std::size_t used_ = 0;
};
