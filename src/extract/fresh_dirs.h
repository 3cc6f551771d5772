// The directories an extraction made, and what it has put in them since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/name_key.h"
#include "extract/open_dir.h"

/// Directories the run made (empty then), each with the keys of the names it put in them
/// since, so that a name can be known to be free without asking the file system. The keys
/// are kept in a Bloom filter of 4096 bits: a name may be taken for used when it is not
/// (then the file system is asked), never the other way. At most CAPACITY directories are known,
/// the least recently used going first.
class FreshDirs {
   public:
    static constexpr std::size_t CAPACITY = 64;

    /// The run has just made the (empty) directory `dir`.
    void made(const DirIdentity& dir);
    /// The run puts something at a name with key `key` in `dir`, or may.
    void put(const DirIdentity& dir, const NameKey& key);
    /// Whether nothing stands at any name with key `key` in `dir`: `dir` is known, and
    /// nothing the run put there may have that name.
    bool free(const DirIdentity& dir, const NameKey& key);

   private:
    static constexpr std::size_t BITS = 4096;
    static constexpr std::size_t WORDS = BITS / 64;
    struct Slot {
        DirIdentity dir;
        uint64_t bits[WORDS];
        bool any;  // a name put there may match every other
        uint64_t used;
    };
    Slot* find(const DirIdentity& dir);

    std::vector<Slot> slots_;
    uint64_t clock_ = 0;
};
