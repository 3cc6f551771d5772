#include "read/index_plan.h"

#include <algorithm>

namespace {

// The compressed offset up to which decoding gives the decoded bytes before `out`: the
// first checkpoint at or after it, else the archive's end.
int64_t compressed_end(const ArchiveIndex& index, int64_t out) {
    for (const IndexCheckpoint& point : index.checkpoints) {
        if (point.out >= out) return point.in;
    }
    return index.size;
}

}  // namespace

std::vector<Stretch> join_stretches(std::vector<Stretch> stretches) {
    std::sort(stretches.begin(), stretches.end());
    std::vector<Stretch> joined;
    for (const Stretch& stretch : stretches) {
        if (stretch.second <= stretch.first) continue;
        if (!joined.empty() && stretch.first <= joined.back().second) {
            joined.back().second = std::max(joined.back().second, stretch.second);
        } else {
            joined.push_back(stretch);
        }
    }
    return joined;
}

std::vector<IndexRun> plan_index_runs(const ArchiveIndex& index, std::vector<Stretch> stretches,
                                      int64_t gap) {
    std::vector<IndexRun> runs;
    const bool plain = index.compression == Compression::none;
    for (const Stretch& stretch : join_stretches(std::move(stretches))) {
        if (plain) {
            if (!runs.empty() && stretch.first - runs.back().in_to < gap) {
                runs.back().stretches.push_back(stretch);
                runs.back().in_to = stretch.second;
                continue;
            }
            IndexRun run;
            run.point.out = stretch.first;
            run.point.in = stretch.first;
            run.in_from = stretch.first;
            run.in_to = stretch.second;
            run.stretches.push_back(stretch);
            runs.push_back(std::move(run));
            continue;
        }
        const IndexCheckpoint& point = checkpoint_before(index, stretch.first);
        const int64_t from = point.in - (point.bits > 0 ? 1 : 0);
        if (!runs.empty() && (point.out <= runs.back().stretches.back().second ||
                              (runs.back().in_to >= 0 && from - runs.back().in_to < gap))) {
            runs.back().stretches.push_back(stretch);
            runs.back().in_to = compressed_end(index, stretch.second);
            continue;
        }
        IndexRun run;
        run.point = point;
        run.in_from = from;
        run.in_to = compressed_end(index, stretch.second);
        run.stretches.push_back(stretch);
        runs.push_back(std::move(run));
    }
    return runs;
}
