// -S: where the data of a file with holes lies, as its file system keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/entry.h"

/// Whether `stat` describes a file that takes fewer blocks than its size (holes, or a
/// file system that compresses): only such files are looked at for holes.
bool may_have_holes(const EntryStat& stat);

/// The stretches of data of the regular file open on `fd`, of `size` bytes, into `map`,
/// ended by a stretch of length 0 at `size` when the file ends in a hole. Returns true
/// when the file has holes and the map is short enough to archive; false when it is to be
/// archived whole (no holes, the system cannot tell, or too many stretches). Leaves the
/// file's read position anywhere.
bool scan_holes(int fd, int64_t size, std::vector<SparseSegment>* map);
