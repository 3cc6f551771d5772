#include "common/thread_owners.h"

void ThreadOwners::add(ThreadOwner* owner) {
    const std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(Entry{owner, std::this_thread::get_id()});
}

void ThreadOwners::remove(ThreadOwner* owner) {
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->owner == owner) {
            entries_.erase(it);
            return;
        }
    }
}

void ThreadOwners::stop_added_by(std::thread::id by) {
    const std::thread::id self = std::this_thread::get_id();
    // The owners of another thread may come and go meanwhile: each is looked up afresh.
    std::vector<ThreadOwner*> stopped;
    for (;;) {
        ThreadOwner* next = nullptr;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->by != self && it->by != by) continue;
                bool done = false;
                for (ThreadOwner* owner : stopped)
                    done = done || owner == it->owner;
                if (done) continue;
                next = it->owner;
                break;
            }
        }
        if (next == nullptr) return;
        stopped.push_back(next);
        next->stop_threads();
    }
}
