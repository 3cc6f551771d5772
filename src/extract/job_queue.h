// A bounded queue of pointers that threads share without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

/// A first-in first-out queue of at most `capacity` pointers (rounded up to a power of two),
/// for any number of threads that put and take without a lock (D. Vyukov's bounded queue:
/// every cell counts the turns it has served, so that a thread owns a cell once it has won
/// the position with one compare-and-swap).
template <typename T>
class JobQueue {
   public:
    explicit JobQueue(std::size_t capacity) {
        std::size_t size = 2;
        while (size < capacity)
            size *= 2;
        mask_ = size - 1;
        cells_.reset(new Cell[size]);
        for (std::size_t i = 0; i < size; ++i)
            cells_[i].turn.store(i, std::memory_order_relaxed);
    }
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    /// Puts `item` last; false when the queue is full.
    bool put(T* item) {
        std::size_t at = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[at & mask_];
            const std::size_t turn = cell.turn.load(std::memory_order_acquire);
            const auto lag = static_cast<std::ptrdiff_t>(turn) - static_cast<std::ptrdiff_t>(at);
            if (lag == 0) {
                if (tail_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    cell.item = item;
                    cell.turn.store(at + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false;
            } else {
                at = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    /// Takes the first item; nullptr when the queue is empty.
    T* take() {
        std::size_t at = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[at & mask_];
            const std::size_t turn = cell.turn.load(std::memory_order_acquire);
            const auto lag =
                static_cast<std::ptrdiff_t>(turn) - static_cast<std::ptrdiff_t>(at + 1);
            if (lag == 0) {
                if (head_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    T* item = cell.item;
                    cell.turn.store(at + mask_ + 1, std::memory_order_release);
                    return item;
                }
            } else if (lag < 0) {
                return nullptr;
            } else {
                at = head_.load(std::memory_order_relaxed);
            }
        }
    }

    /// Whether an item seems to wait (a hint for threads that spin: it may be gone).
    bool seems_empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_relaxed);
    }

   private:
    struct Cell {
        std::atomic<std::size_t> turn;
        T* item = nullptr;
    };
    std::unique_ptr<Cell[]> cells_;
    std::size_t mask_ = 0;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};
