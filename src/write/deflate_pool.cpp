#include "write/deflate_pool.h"

#if defined(TAR_HAVE_THREADS)
#include <system_error>
#endif

namespace {

// Slots per worker: one being compressed and three waiting, so that no worker waits for the
// caller while the caller writes or walks a stretch of small files or directories (with
// two, czf of a tree of headers took some 10% longer on 15 cores).
constexpr std::size_t SLOTS_PER_THREAD = 4;

}  // namespace

#if defined(TAR_HAVE_THREADS)

DeflatePool::DeflatePool(const ZlibLibrary& zlib, int level, int threads)
    : slots_(threads > 1 ? SLOTS_PER_THREAD * static_cast<std::size_t>(threads) : 1),
      inline_deflater_(zlib, level),
      done_(slots_.size(), 0) {
    if (threads <= 1) return;
    for (int i = 0; i < threads; ++i) {
        deflaters_.push_back(std::make_unique<BlockDeflater>(zlib, level));
        try {
            workers_.emplace_back(&DeflatePool::work, this, deflaters_.back().get());
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started do the work
        }
    }
}

DeflatePool::~DeflatePool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

namespace {

// The slot of the `count`-th block in a ring of `slots`.
std::size_t slot_of(uint64_t count, std::size_t slots) {
    return static_cast<std::size_t>(count % slots);
}

}  // namespace

DeflateJob* DeflatePool::free_job() {
    if (submitted_ - taken_ == slots_.size()) return nullptr;
    return &slots_[slot_of(submitted_, slots_.size())];
}

void DeflatePool::submit(DeflateJob* job) {
    if (workers_.empty()) {
        inline_deflater_.compress(*job);
        done_[slot_of(submitted_, slots_.size())] = 1;
        ++submitted_;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_[slot_of(submitted_, slots_.size())] = 0;
        ++submitted_;
    }
    work_ready_.notify_one();
}

DeflateJob* DeflatePool::take_oldest(bool wait) {
    if (taken_ == submitted_) return nullptr;
    const std::size_t slot = slot_of(taken_, slots_.size());
    if (!workers_.empty()) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wait && done_[slot] == 0) return nullptr;
        work_done_.wait(lock, [&] { return done_[slot] != 0; });
    }
    return &slots_[slot];
}

void DeflatePool::release() {
    ++taken_;
}

void DeflatePool::work(BlockDeflater* deflater) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || next_to_compress_ < submitted_; });
        if (stopping_) return;
        const std::size_t slot = slot_of(next_to_compress_++, slots_.size());
        lock.unlock();
        deflater->compress(slots_[slot]);
        lock.lock();
        done_[slot] = 1;
        work_done_.notify_all();
    }
}

#else  // no threads: every block is compressed when it is submitted

DeflatePool::DeflatePool(const ZlibLibrary& zlib, int level, int)
    : slots_(1), inline_deflater_(zlib, level) {}

DeflatePool::~DeflatePool() = default;

namespace {

// The slot of the `count`-th block in a ring of `slots`.
std::size_t slot_of(uint64_t count, std::size_t slots) {
    return static_cast<std::size_t>(count % slots);
}

}  // namespace

DeflateJob* DeflatePool::free_job() {
    return submitted_ == taken_ ? &slots_[0] : nullptr;
}

void DeflatePool::submit(DeflateJob* job) {
    inline_deflater_.compress(*job);
    ++submitted_;
}

DeflateJob* DeflatePool::take_oldest(bool) {
    return taken_ == submitted_ ? nullptr : &slots_[0];
}

void DeflatePool::release() {
    ++taken_;
}

#endif
