// The header that continues a file on the next volume of a multi-volume archive, as GNU tar
// writes it. Pure code over the block.
#pragma once

#include <cstdint>
#include <string>

#include "format/tar_header.h"

/// Where GNU's header keeps the offset of a continued file's data.
inline constexpr std::size_t CONTINUATION_OFFSET_AT = 369;
inline constexpr std::size_t CONTINUATION_OFFSET_SIZE = 12;

/// Fills `header` as the continuation ('M') of the entry `name` (its first 100 bytes, without a NUL
/// when it fills the field): `left` bytes of its data follow, `offset` bytes came on the volumes
/// before. Only the name, size, offset, typeflag and checksum are set, as GNU tar sets them.
void fill_continuation(TarHeader* header, const std::string& name, uint64_t left, uint64_t offset);

/// Whether `header` is a continuation header or a volume label, with a checksum that
/// matches: what a volume may begin with before the archive's bytes go on.
bool is_volume_start_header(const TarHeader& header);
