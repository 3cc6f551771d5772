#include "extract/chunk_store.h"

ChunkStore::ChunkStore(std::size_t chunk_size, std::size_t chunks)
    : chunk_size_(chunk_size),
      // Not value-initialized: a page of it counts only once data was put there.
      storage_(new char[chunk_size * chunks]),
      refs_(new std::atomic<uint32_t>[chunks]),
      below_(new uint32_t[chunks]) {
    // Chunk 0 on top: the first used are the first touched again.
    for (std::size_t i = chunks; i > 0; --i) {
        refs_[i - 1].store(0);
        give_back(static_cast<uint32_t>(i - 1));
    }
}

void ChunkStore::give_back(uint32_t chunk) {
    uint32_t top = free_top_.load();
    do {
        below_[chunk] = top;
    } while (!free_top_.compare_exchange_weak(top, chunk));
}

uint32_t ChunkStore::try_take() {
    uint32_t top = free_top_.load();
    while (top != NONE) {
        // Only the reader takes: `top` stays on the stack until this succeeds.
        if (free_top_.compare_exchange_weak(top, below_[top])) {
            refs_[top].store(1);
            return top;
        }
    }
    return NONE;
}

bool ChunkStore::unref(uint32_t chunk) {
    if (refs_[chunk].fetch_sub(1) != 1) return false;
    give_back(chunk);
    return true;
}
