#include "format/sparse_header.h"

#include <cstring>

#include "format/sparse_map.h"

namespace {

constexpr std::size_t SLOT_FIELD = 12;  // offset and length, each 12 bytes

// Puts the stretches of `map` from `first` into `slots` slots at `area`; returns the
// index after the last one put.
std::size_t put_slots(char* area, int slots, const std::vector<SparseSegment>& map,
                      std::size_t first) {
    std::size_t next = first;
    for (int slot = 0; slot < slots && next < map.size(); ++slot, ++next) {
        char* at = area + static_cast<std::size_t>(slot) * 2 * SLOT_FIELD;
        encode_number(at, SLOT_FIELD, map[next].offset);
        encode_number(at + SLOT_FIELD, SLOT_FIELD, map[next].length);
    }
    return next;
}

}  // namespace

std::size_t fill_old_sparse_header(TarHeader* header, const std::vector<SparseSegment>& map,
                                   int64_t real_size) {
    char* block = reinterpret_cast<char*>(header);
    header->typeflag = TYPE_FLAG_OLD_SPARSE;
    int64_t stored = 0;
    for (const SparseSegment& segment : map)
        stored += segment.length;
    encode_number(header->size, sizeof header->size, stored);
    std::memset(block + OLD_SPARSE_SLOTS_AT, 0, BLOCK_SIZE - OLD_SPARSE_SLOTS_AT);
    const std::size_t taken =
        put_slots(block + OLD_SPARSE_SLOTS_AT, OLD_SPARSE_HEADER_SLOTS, map, 0);
    block[OLD_SPARSE_EXTENDED_AT] = taken < map.size() ? '\1' : '\0';
    encode_number(block + OLD_SPARSE_REAL_SIZE_AT, OLD_SPARSE_REAL_SIZE_WIDTH, real_size);
    return taken;
}

std::size_t fill_old_sparse_extension(char* block, const std::vector<SparseSegment>& map,
                                      std::size_t first) {
    std::memset(block, 0, BLOCK_SIZE);
    const std::size_t next = put_slots(block, OLD_SPARSE_BLOCK_SLOTS, map, first);
    block[OLD_SPARSE_BLOCK_EXTENDED_AT] = next < map.size() ? '\1' : '\0';
    return next;
}
