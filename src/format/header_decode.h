// Turning a header block into an entry: the numeric fields, the typeflag rules and the
// entry's names. Pure code over the block.
#pragma once

#include <cstddef>
#include <string>

#include "common/entry.h"
#include "format/tar_header.h"

/// Fills `stat` from the header's numeric fields (everything else zero), then adds the
/// file-type code and forces the size that the typeflag calls for.
void decode_header(const TarHeader* header, EntryStat* stat);

/// Whether entries of `typeflag` have data in the archive (links, directories, devices and
/// FIFOs have none, whatever their size field says).
bool typeflag_carries_data(char typeflag);

/// Whether the header is a long-name, long-link or multivolume record, which keeps the
/// names carried over from long records for the next entry.
bool is_carry_over_record(const TarHeader* header);

/// Sets `path` to the header's name: prefix (in POSIX ustar headers only), a '/' unless the
/// prefix ends in one, and name, each up to its first NUL.
void assemble_path(const TarHeader* header, std::string* path);

/// Sets `link` to the header's linkname, up to its first NUL.
void assemble_link(const TarHeader* header, std::string* link);

/// Sets `out` to the text of a field of `width` bytes, up to its first NUL.
void field_text(const char* field, std::size_t width, std::string* out);

/// Old-format directories: a regular-file entry whose path ends in '/' is a directory.
void apply_old_directory_rule(const TarHeader* header, const std::string& path, EntryStat* stat);
