// The directories an extraction made, and what it has put in them since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "extract/name_key.h"
#include "extract/open_dir.h"

/// Directories the run made (empty then), with the keys of the names it put in them since,
/// so that a name can be known to be free without asking the file system. The names are
/// kept in one Bloom filter for all the directories: a name may be taken for used when it
/// is not (then the file system is asked), never the other way. Once DIRECTORIES
/// directories or NAMES names are known, it starts again empty: no directory is known then.
class FreshDirs {
   public:
    static constexpr std::size_t DIRECTORIES = 512;
    static constexpr std::size_t NAMES = 8000;

    FreshDirs();

    /// The run has just made the (empty) directory `dir`.
    void made(const DirIdentity& dir);
    /// The run puts something at a name with key `key` in `dir`, or may.
    void put(const DirIdentity& dir, const NameKey& key);
    /// Whether nothing stands at any name with key `key` in `dir`: `dir` is known, and
    /// nothing the run put there may have that name.
    bool free(const DirIdentity& dir, const NameKey& key);

   private:
    static constexpr std::size_t SLOTS = 2 * DIRECTORIES;  // a table at most half full
    static constexpr std::size_t BITS = std::size_t{1} << 17;
    struct Slot {
        DirIdentity dir;
        bool used;
        bool any;  // a name put there may match every other
    };
    /// The slot of `dir`, or the free one where it would go.
    Slot& slot_of(const DirIdentity& dir);
    void start_over();

    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<uint64_t[]> bits_;  // BITS bits
    std::size_t dirs_ = 0;              // directories known
    std::size_t names_ = 0;             // names put in the filter
};
