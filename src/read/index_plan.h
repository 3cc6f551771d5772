// Which stretches of an indexed archive a run reads: the decoded stretches of the entries it
// needs, grouped into runs of one decoder each, started at the checkpoint before them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "read/archive_index.h"

/// Decoded offsets [first, second).
using Stretch = std::pair<int64_t, int64_t>;

/// One decoder's work: started at `point` on the compressed bytes [in_from, in_to), it gives
/// the decoded `stretches` (in order, each after `point.out`).
struct IndexRun {
    IndexCheckpoint point;
    int64_t in_from = 0;
    int64_t in_to = 0;
    std::vector<Stretch> stretches;
};

/// `stretches` sorted, with those that overlap or touch joined.
std::vector<Stretch> join_stretches(std::vector<Stretch> stretches);

/// The runs that give `stretches` (joined) of the archive `index` describes. A stretch goes on
/// in the run before it when decoding on to it costs no more than starting again: the
/// checkpoint before it lies before the run's end, or (compressed bytes fetched by request)
/// fewer than `gap` compressed bytes lie between. A plain archive's runs read the stretches
/// themselves, those fewer than `gap` bytes apart in one.
std::vector<IndexRun> plan_index_runs(const ArchiveIndex& index, std::vector<Stretch> stretches,
                                      int64_t gap);
