#include "write/hole_scan.h"

#include "platform/platform.h"

namespace {

// The most stretches one entry's map takes: about 1 MiB of extension blocks, what readers
// of this program take.
constexpr std::size_t MAX_STRETCHES = 40000;

}  // namespace

bool may_have_holes(const EntryStat& stat) {
    return file_type(stat.mode) == TYPE_REGULAR && stat.blocks >= 0 && stat.size > 0 &&
           stat.blocks * 512 < stat.size;
}

bool scan_holes(int fd, int64_t size, std::vector<SparseSegment>* map) {
    map->clear();
    int64_t from = 0;
    int64_t data = 0;
    while (from < size) {
        int64_t start = 0;
        int64_t end = 0;
        const int found = platform_next_data(fd, from, &start, &end);
        if (found < 0) return false;
        if (found == 0 || start >= size) break;
        if (end > size) end = size;
        if (map->size() == MAX_STRETCHES) return false;
        map->push_back({start, end - start});
        data += end - start;
        from = end;
    }
    if (data == size) return false;  // no hole after all
    // A hole at the end: the last stretch says where the file ends.
    if (map->empty() || map->back().offset + map->back().length < size) {
        map->push_back({size, 0});
    }
    return true;
}
