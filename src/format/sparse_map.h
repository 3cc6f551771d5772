// The maps of sparse entries: where each stretch of stored data goes in the file. Old GNU
// entries ('S') keep the map in the header and in extension blocks after it; the pax form
// 1.0 keeps it as text at the start of the data. Pure code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/entry.h"

// The old GNU header of a sparse entry: four map slots, a flag for an extension block, and
// the file's real size, in the part of the block that ustar gives to the prefix.
inline constexpr std::size_t OLD_SPARSE_SLOTS_AT = 386;
inline constexpr int OLD_SPARSE_HEADER_SLOTS = 4;
inline constexpr std::size_t OLD_SPARSE_EXTENDED_AT = 482;
inline constexpr std::size_t OLD_SPARSE_REAL_SIZE_AT = 483;
inline constexpr std::size_t OLD_SPARSE_REAL_SIZE_WIDTH = 12;
// An extension block: 21 slots, then the flag for one more block.
inline constexpr int OLD_SPARSE_BLOCK_SLOTS = 21;
inline constexpr std::size_t OLD_SPARSE_BLOCK_EXTENDED_AT = 504;

/// The most bytes a map may take in the archive (extension blocks, or the text in the data).
inline constexpr int64_t SPARSE_MAP_MAX = 1 << 20;

/// Appends the used slots of `slots` map slots at `area` (offset and length, 12 bytes each,
/// octal or base-256) to `out`, up to the first slot whose offset field begins with NUL.
/// Returns false when a slot was unused (the map ends here).
bool decode_old_sparse_slots(const char* area, int slots, std::vector<SparseSegment>* out);

/// Whether `map` can make a file of `real_size` bytes from `data_size` stored bytes: every
/// stretch is inside the file and begins at or after the end of the one before, and the
/// lengths add up to the stored bytes.
bool sparse_map_fits(const std::vector<SparseSegment>& map, int64_t real_size, int64_t data_size);

/// Reads the map that opens the data of a pax 1.0 sparse entry, fed as it arrives: decimal
/// numbers, each ended by a line end, first the count of stretches, then the offset and
/// length of each.
class SparseMapText {
   public:
    enum class Status { more, done, damaged };

    /// Takes the next `count` bytes. Returns done once the last number has its line end (the
    /// bytes after it are fill), more while numbers are missing, and damaged on a byte that
    /// is not a digit or line end, an empty number, a number beyond 64 bits, or a count
    /// above what SPARSE_MAP_MAX could hold. After done or damaged it takes nothing more.
    Status feed(const char* bytes, std::size_t count);

    /// The stretches read (complete once feed() said done).
    const std::vector<SparseSegment>& map() const { return map_; }

   private:
    bool finish_number();

    Status status_ = Status::more;
    bool have_count_ = false;
    int64_t count_ = 0;
    bool have_digit_ = false;
    int64_t number_ = 0;
    bool offset_next_ = true;
    int64_t offset_ = 0;
    std::vector<SparseSegment> map_;
};

/// The map of a pax 1.0 sparse entry as it opens the entry's data: the count of stretches,
/// then the offset and length of each, decimal, each ended by '\n', filled with NULs to a
/// whole block.
std::string sparse_map_text(const std::vector<SparseSegment>& map);

/// The map as the GNU.sparse.map record of the pax 0.1 form holds it: "offset,length,...".
std::string sparse_map_list(const std::vector<SparseSegment>& map);

/// The name the header of a pax 0.1 or 1.0 sparse entry carries, so that a reader that does
/// not know the form makes no file of the real name from the stored bytes:
/// "DIR/GNUSparseFile.0/FILE" ("GNUSparseFile.0/FILE" for a name without a directory).
std::string sparse_stand_in_name(const std::string& name);
