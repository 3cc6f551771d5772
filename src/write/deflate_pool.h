// The threads that compress the blocks of a gzip stream, and the order they come back in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "write/deflate_block.h"

#if defined(TAR_HAVE_THREADS)
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

/// A fixed set of block slots, compressed by up to `threads` workers and handed back in the
/// order they were submitted. With one thread (or where the platform has none) each block
/// is compressed in the calling thread when it is submitted. All calls come from one thread.
class DeflatePool {
   public:
    /// `zlib`: loaded, and kept by the caller while the pool lives (its workers call it);
    /// `level`: zlib's, 1 to 9; `threads`: at least 1. At most 4 x threads blocks are in
    /// flight, so that memory stays bounded however fast the input comes.
    DeflatePool(const ZlibLibrary& zlib, int level, int threads);
    /// Stops the workers (what they have not started is dropped) and waits for them.
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    /// The slot to fill next, or nullptr when every slot is in flight: then take the
    /// oldest first. The same slot until it is submitted.
    DeflateJob* free_job();
    /// Hands the slot from free_job(), filled, to be compressed.
    void submit(DeflateJob* job);
    /// The oldest submitted block not yet taken, once it is compressed; waits for it when
    /// `wait`, else gives nullptr while it is not done. nullptr when nothing is in flight.
    /// The slot stays the caller's until release().
    DeflateJob* take_oldest(bool wait);
    /// Frees the slot take_oldest() gave, its output written.
    void release();

   private:
    std::vector<DeflateJob> slots_;
    uint64_t submitted_ =
        0;                // blocks submitted so far; the next one goes to slot submitted_ % size
    uint64_t taken_ = 0;  // blocks handed back and released so far
    BlockDeflater inline_deflater_;  // the calling thread's, when there are no workers

#if defined(TAR_HAVE_THREADS)
    void work(BlockDeflater* deflater);

    std::vector<unsigned char> done_;  // per slot: compressed (guarded by mutex_)
    uint64_t next_to_compress_ = 0;    // guarded by mutex_; submitted_ is written under it too
    bool stopping_ = false;            // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    std::vector<std::unique_ptr<BlockDeflater>> deflaters_;
    std::vector<std::thread> workers_;
#endif
};
