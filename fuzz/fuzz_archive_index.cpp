// An archive index's text, as a remote server may send any: it reads as an index or is
// refused, one read writes back to the same text, and the reading plan of its entries keeps
// its order.
#include <string>
#include <vector>

#include "harness.h"
#include "read/archive_index.h"
#include "read/index_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ArchiveIndex index;
    if (!parse_archive_index(text, &index)) return 0;
    const std::string written = format_archive_index(index);
    ArchiveIndex again;
    if (!parse_archive_index(written, &again) || format_archive_index(again) != written) {
        finding("an index read does not write back to one that reads the same");
    }
    std::vector<Stretch> stretches;
    for (const IndexEntry& entry : index.entries)
        stretches.emplace_back(entry.header, entry.end);
    for (const int64_t gap : {int64_t{0}, int64_t{1} << 18}) {
        const std::vector<IndexRun> runs = plan_index_runs(index, stretches, gap);
        int64_t last = -1;
        for (const IndexRun& run : runs) {
            if (run.stretches.empty()) finding("a run without stretches");
            for (const Stretch& stretch : run.stretches) {
                if (stretch.first < run.point.out || stretch.first <= last) {
                    finding("a stretch before its checkpoint or out of order");
                }
                last = stretch.second;
            }
        }
    }
    return 0;
}
