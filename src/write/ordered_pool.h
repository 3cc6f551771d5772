// Jobs that a few threads run in the order they were handed in, and that come back in that
// order: the one primitive of the create road's pools (files read ahead, blocks compressed).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/thread_owners.h"

/// A ring of `slots` job slots, numbered in the order jobs are submitted. Up to `threads`
/// workers start the jobs in that order; the caller takes them back in the same order.
/// Where no thread can be started (or none is asked for), the caller runs each job when it
/// takes it, with the same results. The pool knows slots by number only: what a job is, and
/// where its input and output live, is its owner's. All calls come from one thread.
class OrderedPool : private ThreadOwner {
   public:
    /// Runs the job in `slot` in the thread numbered `worker`: 0 to workers() - 1 for the
    /// pool's threads, workers() for the caller's.
    using Run = std::function<void(std::size_t slot, std::size_t worker)>;
    /// Who runs the oldest job when the caller takes it before any worker has started it.
    enum class Unstarted {
        wait_for_a_worker,  // a worker (the caller runs it only when there are none)
        run_by_caller,      // the caller, at once: sooner than waking a worker
    };
    /// The slot that take_oldest() gives when there is none to give.
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    /// `slots`: at least 1; `threads`: at least 0; an idle worker is woken once
    /// `wake_after` jobs (at least 1) wait for one.
    OrderedPool(std::size_t slots, int threads, std::size_t wake_after, Unstarted unstarted,
                Run run);
    /// Stops the workers (jobs not started are dropped) and waits for them.
    ~OrderedPool() { stop(); }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    /// The threads started (fewer than asked when the system had no more to give).
    std::size_t workers() const { return workers_.size(); }
    /// Whether every slot holds a job not yet released: take the oldest first.
    bool full() const { return submitted_ - taken_ == slot_count_; }
    /// Jobs submitted and not released.
    std::size_t in_flight() const { return static_cast<std::size_t>(submitted_ - taken_); }
    /// The slot the next submitted job goes to (fill it, then submit()).
    std::size_t next_slot() const { return slot_of(submitted_); }
    /// The slot of the oldest job not released (valid while in_flight() > 0).
    std::size_t oldest_slot() const { return slot_of(taken_); }

    /// Hands the job in next_slot() to the workers. Call only when not full().
    void submit();
    /// The slot of the oldest job, once it has run; waits for it when `wait`, else gives
    /// NONE while it is not done. NONE when nothing is in flight. The slot stays the
    /// caller's until release().
    std::size_t take_oldest(bool wait);
    /// Frees the oldest slot for a later job.
    void release() { ++taken_; }
    /// Stops the workers and waits for them; the jobs they have not started never run.
    void stop();
    /// Has a fatal message of the run (whose thread owners are `owners`) stop the workers
    /// first. Only while the caller is not inside one of the pool's calls then.
    void stop_with(ThreadOwners& owners) { owner_entry_.set(owners, this); }

   private:
    std::size_t slot_of(uint64_t count) const {
        return static_cast<std::size_t>(count % slot_count_);
    }
    void work(std::size_t worker);
    void stop_threads() override { stop(); }

    const std::size_t slot_count_;
    const std::size_t wake_after_;
    const Unstarted unstarted_;
    const Run run_;
    uint64_t submitted_ = 0;  // jobs submitted so far (written under mutex_, by the caller)
    uint64_t taken_ = 0;      // jobs released so far (the caller's alone)

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    std::vector<unsigned char> done_;  // per slot: its job has run (guarded by mutex_)
    uint64_t next_to_run_ = 0;         // the next job to start (guarded by mutex_)
    std::size_t idle_ = 0;             // workers waiting for a job (guarded by mutex_)
    bool waiting_ = false;             // the caller waits for a job (guarded by mutex_)
    bool stopping_ = false;            // guarded by mutex_
    bool joined_ = false;              // the caller's: the workers have ended
    std::vector<std::thread> workers_;
    ThreadOwnerEntry owner_entry_;  // last: gone first
};
