// The threads that compress the blocks of a gzip stream, and the order they come back in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "write/deflate_block.h"
#include "write/ordered_pool.h"

/// A fixed set of block slots, compressed by up to `threads` workers and handed back in the
/// order they were submitted. With one thread (or where no thread can be started) each
/// block is compressed in the calling thread when it is taken. All calls come from one
/// thread.
class DeflatePool {
   public:
    /// `zlib`: loaded, and kept by the caller while the pool lives (its workers call it);
    /// `level`: zlib's, 1 to 9; `threads`: at least 1. At most 4 x threads blocks are in
    /// flight, so that memory stays bounded however fast the input comes.
    DeflatePool(const ZlibLibrary& zlib, int level, int threads);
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
    void release() { jobs_.release(); }
    /// Stops the workers and waits for them; nothing more is compressed.
    void stop() { jobs_.stop(); }

   private:
    void compress(std::size_t slot, std::size_t worker);

    const ZlibLibrary& zlib_;
    const BlockCrc crc_;  // before the workers start
    int level_;
    std::vector<DeflateJob> slots_;
    // One per worker and one for the caller (the last), each made by its own thread when it
    // first compresses, so that threads that never start cost no memory.
    std::vector<std::unique_ptr<BlockDeflater>> deflaters_;
    OrderedPool jobs_;  // last: its threads stop before the slots and deflaters go
};
