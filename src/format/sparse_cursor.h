// Walking a sparse entry's map as its stored data comes: where the next bytes go in the file.
// Pure code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/entry.h"

/// The place in the file of the stored bytes still to come, for a map that the entry reader
/// has checked (sparse_map_fits). The map is not copied: it outlives the cursor's use.
class SparseCursor {
   public:
    /// Where at most `count` of the next stored bytes go: `offset` in the file, `count` of
    /// them (0 once the map is used up: bytes beyond it belong nowhere).
    struct Stretch {
        int64_t offset = 0;
        std::size_t count = 0;
    };

    SparseCursor() = default;
    /// Starts at the first stored byte of `map`.
    explicit SparseCursor(const std::vector<SparseSegment>& map) : map_(&map) {}

    /// The stretch the next of `count` stored bytes go to, empty stretches passed over.
    Stretch next(std::size_t count);
    /// Moves past `count` bytes of the stretch next() gave.
    void advance(std::size_t count) { in_segment_ += static_cast<int64_t>(count); }

   private:
    const std::vector<SparseSegment>* map_ = nullptr;
    std::size_t segment_ = 0;  // the stretch the next stored byte belongs to
    int64_t in_segment_ = 0;   // and how far into it
};
