// Turning a header block into an entry: the numeric fields, the typeflag rules and the
// entry's path. Pure code over the block and the two path buffers.
#pragma once

#include <cstddef>

#include "common/entry_stat.h"
#include "format/tar_header.h"

/// Fills a cleared `stat` from the header's numeric fields, then adds the file-type code
/// and forces the size that the typeflag calls for.
void decode_header(const TarHeader* header, EntryStat* stat);

/// Whether the header is a long-name, long-link or multivolume record, which keeps the path
/// buffers for the next entry.
bool is_carry_over_record(const TarHeader* header);

/// Unless filled by a long record (first byte not NUL), sets `path` from prefix and name and
/// `link` from linkname. Both buffers hold at least 257 bytes.
void assemble_paths(const TarHeader* header, char* path, char* link);

/// Old-format directories: a regular-file entry whose path ends in '/' is a directory.
void apply_old_directory_rule(const TarHeader* header, const char* path, EntryStat* stat);
