// Writing GNU tar's old sparse format: the map in the header's slots and in extension
// blocks after it. Pure code over blocks.
#pragma once

#include <cstddef>
#include <vector>

#include "common/entry.h"
#include "format/tar_header.h"

/// Makes `header` (filled as for a regular file) a sparse one: typeflag 'S', the stored
/// size (the stretches' lengths added), the real size, and the first stretches of `map` in
/// its slots. Returns how many stretches the header took; the rest go in extension blocks.
std::size_t fill_old_sparse_header(TarHeader* header, const std::vector<SparseSegment>& map,
                                   int64_t real_size);

/// Fills the extension block `block` with the stretches of `map` from `first` on (as many
/// as fit). Returns the index of the first stretch it could not take.
std::size_t fill_old_sparse_extension(char* block, const std::vector<SparseSegment>& map,
                                      std::size_t first);
