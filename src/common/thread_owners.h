// The owners of a run's threads, stopped before a fatal message ends the process.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

/// Something that owns threads of the run: a pool, a read-ahead thread, a decoder's workers.
class ThreadOwner {
   public:
    /// Stops the threads and waits for them; work they have not done is dropped. Called on
    /// the thread that registered the owner, as the run ends; may be called again, and
    /// before the owner's own stop.
    virtual void stop_threads() = 0;

   protected:
    // Virtual, so that an owner deleted by its own type (a unique_ptr of it) is no class
    // with virtual functions and a plain destructor (clang refuses that).
    virtual ~ThreadOwner() = default;
};

/// The thread owners of a run. A fatal message stops each of them before the process
/// ends, so that every thread is joined first (a process that ends while a thread of its
/// winds down is killed now and then on Windows). An owner is added when its threads start
/// and removed before it goes; one that reads from another is added after it, so that
/// its threads stop first.
class ThreadOwners {
   public:
    /// Adds `owner`, to be stopped by the calling thread.
    void add(ThreadOwner* owner);
    /// Removes `owner` (nothing when it is not there).
    void remove(ThreadOwner* owner);
    /// Stops, the last added first, every owner that the calling thread added, or that the
    /// thread `by` added.
    void stop_added_by(std::thread::id by);

   private:
    struct Entry {
        ThreadOwner* owner;
        std::thread::id by;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;  // a few: one per pool or thread of the run
};

/// Keeps `owner` in `owners` while it lives (declare it last among the owner's members,
/// so that it goes first).
class ThreadOwnerEntry {
   public:
    ThreadOwnerEntry() = default;
    ~ThreadOwnerEntry() { clear(); }
    ThreadOwnerEntry(const ThreadOwnerEntry&) = delete;
    ThreadOwnerEntry& operator=(const ThreadOwnerEntry&) = delete;

    /// Adds `owner` to `owners` (in place of what was added before).
    void set(ThreadOwners& owners, ThreadOwner* owner) {
        clear();
        owners.add(owner);
        owners_ = &owners;
        owner_ = owner;
    }
    void clear() {
        if (owners_ != nullptr) owners_->remove(owner_);
        owners_ = nullptr;
        owner_ = nullptr;
    }

   private:
    ThreadOwners* owners_ = nullptr;
    ThreadOwner* owner_ = nullptr;
};
