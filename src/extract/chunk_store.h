// The bounded memory the file data of a parallel extraction waits in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

/// `chunks` chunks of `chunk_size` bytes, each free or held by references (the reader's
/// while it fills one, one for each piece of data in it not yet written). Any thread drops
/// references; only one thread (the reader) takes chunks.
class ChunkStore {
   public:
    static constexpr uint32_t NONE = UINT32_MAX;

    ChunkStore(std::size_t chunk_size, std::size_t chunks);
    ChunkStore(const ChunkStore&) = delete;
    ChunkStore& operator=(const ChunkStore&) = delete;

    std::size_t chunk_size() const { return chunk_size_; }
    char* bytes(uint32_t chunk) { return storage_.get() + std::size_t{chunk} * chunk_size_; }

    /// A free chunk, held now by one reference (the taker's), or NONE when none is free.
    /// The reader only.
    uint32_t try_take();
    /// Whether some chunk is free.
    bool any_free() const { return free_top_.load() != NONE; }
    /// One more reference to a chunk already held.
    void add_ref(uint32_t chunk) { refs_[chunk].fetch_add(1); }
    /// Drops one reference; returns true when the chunk is free by it.
    bool unref(uint32_t chunk);

   private:
    void give_back(uint32_t chunk);

    std::size_t chunk_size_;
    std::unique_ptr<char[]> storage_;                // the chunks, touched only as they are used
    std::unique_ptr<std::atomic<uint32_t>[]> refs_;  // references to each chunk
    // The free chunks: a stack that any thread pushes to and only the reader pops from, so
    // that a chunk seen on top cannot leave and come back meanwhile.
    std::unique_ptr<uint32_t[]> below_;  // the chunk under each one on the stack
    std::atomic<uint32_t> free_top_{NONE};
};
