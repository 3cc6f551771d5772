#include "write/byte_ring.h"

#include <new>

ByteRing::ByteRing(std::size_t capacity)
    : bytes_(new (std::nothrow) char[capacity]), capacity_(bytes_ != nullptr ? capacity : 0) {}

bool ByteRing::fits(std::size_t count) const {
    if (count > capacity_) return false;
    if (used_ == 0) return true;
    if (used_ == capacity_) return false;
    // Some in use, some free: head_ and tail_ differ.
    if (head_ > tail_) return capacity_ - head_ >= count || tail_ >= count;
    return tail_ - head_ >= count;
}

char* ByteRing::take(std::size_t count) {
    if (used_ == 0) head_ = tail_ = 0;
    if (head_ >= tail_ && capacity_ - head_ < count) {
        // Too little room before the end: the piece starts at the beginning.
        used_ += capacity_ - head_;
        head_ = 0;
    }
    char* piece = bytes_.get() + head_;
    head_ += count;
    used_ += count;
    if (head_ == capacity_) head_ = 0;
    return piece;
}

void ByteRing::free_oldest(std::size_t count) {
    // A piece that cannot start at tail_ was put at the beginning: the end was skipped.
    if (tail_ + count > capacity_) {
        used_ -= capacity_ - tail_;
        tail_ = 0;
    }
    tail_ += count;
    used_ -= count;
    if (tail_ == capacity_) tail_ = 0;
    if (used_ == 0) head_ = tail_ = 0;
}
