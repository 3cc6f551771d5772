#include "write/deflate_pool.h"

namespace {

// Slots per worker: one being compressed and three waiting, so that no worker waits for the
// caller while the caller writes or walks a stretch of small files or directories (with
// two, czf of a tree of headers took some 10% longer on 15 cores).
constexpr std::size_t SLOTS_PER_THREAD = 4;

int workers_for(int threads) {
    return threads > 1 ? threads : 0;
}

}  // namespace

DeflatePool::DeflatePool(const ZlibLibrary& zlib, int level, int threads)
    : zlib_(zlib),
      crc_(zlib),
      level_(level),
      slots_(threads > 1 ? SLOTS_PER_THREAD * static_cast<std::size_t>(threads) : 1),
      deflaters_(static_cast<std::size_t>(workers_for(threads)) + 1),
      jobs_(slots_.size(), workers_for(threads), 1, OrderedPool::Unstarted::wait_for_a_worker,
            [this](std::size_t slot, std::size_t worker) { compress(slot, worker); }) {}

void DeflatePool::compress(std::size_t slot, std::size_t worker) {
    // The caller's deflater is the last whatever the number of workers started.
    std::unique_ptr<BlockDeflater>& deflater =
        worker == jobs_.workers() ? deflaters_.back() : deflaters_[worker];
    if (deflater == nullptr) deflater = std::make_unique<BlockDeflater>(zlib_, crc_, level_);
    deflater->compress(slots_[slot]);
}

DeflateJob* DeflatePool::free_job() {
    return jobs_.full() ? nullptr : &slots_[jobs_.next_slot()];
}

void DeflatePool::submit(DeflateJob* job) {
    (void)job;  // always the slot free_job() gave
    jobs_.submit();
}

DeflateJob* DeflatePool::take_oldest(bool wait) {
    const std::size_t slot = jobs_.take_oldest(wait);
    return slot == OrderedPool::NONE ? nullptr : &slots_[slot];
}
