// The names of the files a parallel extraction's writers have not yet finished, counted so
// that the reader can tell at once that a name is none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/name_key.h"
#include "extract/open_dir.h"

/// Counts names (a key in a directory, its identity known or not) by bucket. It errs one way
/// only: a name it calls clear may be none of those counted; one it does not call clear may
/// still be none. The reader's alone.
class PendingNames {
   public:
    PendingNames();

    void add(const DirIdentity& dir, bool known, const NameKey& key);
    /// Stops counting a name add() counted.
    void remove(const DirIdentity& dir, bool known, const NameKey& key);
    /// Whether no name counted may be the one with `key` in `dir` (`known`: its identity
    /// could be told).
    bool clear(const DirIdentity& dir, bool known, const NameKey& key) const;
    /// Whether no name counted, in any directory, may have `key`.
    bool key_clear(const NameKey& key) const;

   private:
    static constexpr std::size_t BUCKETS = 1024;
    /// The bucket a name counts in, or BUCKETS for one that may be any name of any directory.
    static std::size_t bucket(const DirIdentity& dir, bool known, const NameKey& key);
    void count(const DirIdentity& dir, bool known, const NameKey& key, int step);

    std::vector<uint32_t> names_;  // by bucket
    std::vector<uint32_t> keys_;   // the same, by the key alone (any directory)
    uint32_t any_ = 0;             // names that may be any name
    uint32_t total_ = 0;
};
