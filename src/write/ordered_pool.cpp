#include "write/ordered_pool.h"

#include <utility>

#include "common/thread_start.h"

OrderedPool::OrderedPool(std::size_t slots, int threads, std::size_t wake_after,
                         Unstarted unstarted, Run run)
    : slot_count_(slots > 0 ? slots : 1),
      wake_after_(wake_after > 0 ? wake_after : 1),
      unstarted_(unstarted),
      run_(std::move(run)),
      done_(slot_count_, 0) {
    const std::size_t wanted = threads > 0 ? static_cast<std::size_t>(threads) : 0;
    workers_.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        std::thread worker;
        // No more threads to be had: those started do the work, or the caller does.
        if (!start_thread(worker, [this, i] { work(i); })) break;
        workers_.push_back(std::move(worker));  // room reserved: cannot throw
    }
}

void OrderedPool::stop() {
    if (joined_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    joined_ = true;
}

void OrderedPool::submit() {
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_[slot_of(submitted_)] = 0;
        ++submitted_;
        wake = idle_ > 0 && submitted_ - next_to_run_ >= wake_after_;
    }
    if (wake) work_ready_.notify_one();
}

std::size_t OrderedPool::take_oldest(bool wait) {
    if (taken_ == submitted_) return NONE;
    const std::size_t slot = slot_of(taken_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (next_to_run_ == taken_ && (workers_.empty() || unstarted_ == Unstarted::run_by_caller)) {
        ++next_to_run_;
        lock.unlock();
        run_(slot, workers_.size());
        return slot;
    }
    if (done_[slot] != 0) return slot;
    if (!wait) return NONE;
    // A job that waits for fewer than wake_after_ others may have woken nobody yet.
    if (next_to_run_ == taken_) work_ready_.notify_one();
    waiting_ = true;
    work_done_.wait(lock, [&] { return done_[slot] != 0; });
    waiting_ = false;
    return slot;
}

void OrderedPool::work(std::size_t worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!stopping_ && next_to_run_ == submitted_) {
            ++idle_;
            work_ready_.wait(lock, [&] { return stopping_ || next_to_run_ < submitted_; });
            --idle_;
        }
        if (stopping_) return;
        const std::size_t slot = slot_of(next_to_run_++);
        lock.unlock();
        run_(slot, worker);
        lock.lock();
        done_[slot] = 1;
        if (waiting_) work_done_.notify_one();
    }
}
