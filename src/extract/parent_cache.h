// The directories that recent entries were made in, kept open so that the next entry in
// the same directory needs no lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/open_dir.h"

/// Open directories by their path below the extraction root, as this run resolved or made
/// them: at most CAPACITY of them, the least recently used going first.
class ParentCache {
   public:
    static constexpr std::size_t CAPACITY = 64;

    /// The directory kept for `path`, or an empty reference.
    DirRef find(std::string_view path);
    /// Keeps `dir` as the directory of `path`.
    void put(std::string_view path, DirRef dir);
    /// Forgets `path` and every path below it: something else may stand there now.
    void forget(std::string_view path);

   private:
    struct Slot {
        std::string path;
        DirRef dir;
        uint64_t used = 0;
    };
    std::vector<Slot> slots_;
    uint64_t clock_ = 0;
};
