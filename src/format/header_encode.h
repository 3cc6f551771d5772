// Filling the header blocks of create mode: an entry's header and its long records.
// Pure code over the block.
#pragma once

#include <cstdint>
#include <string>

#include "common/entry.h"
#include "format/tar_header.h"

/// The name `path` is archived under: the rest after `prefix` (its first `prefix_len`
/// bytes, compared byte for byte) less one leading separator; the whole path when it does
/// not begin with the prefix followed by a separator (or ending in one), when prefix_len is
/// 0, or when nothing would be left.
const char* archived_name(const char* path, const char* prefix, int prefix_len);

/// Fills `header` for an entry named `name` (first 100 bytes): mode, ids, size, time,
/// magic, typeflag from the type bits, uname and gname. Link name, device numbers and
/// checksum are left to the caller.
void fill_header(TarHeader* header, const EntryStat* stat, const char* name);

/// Replaces the uname and gname fields with `uname` and `gname` (first 32 bytes each; ""
/// leaves a field empty).
void fill_owner_names(TarHeader* header, const char* uname, const char* gname);

/// Fills devmajor and devminor: "0000000" when a long record goes before the entry, then
/// the device numbers for a device entry.
void fill_device_fields(TarHeader* header, const EntryStat* stat, bool has_long_record);

/// Fills the header of a volume label ('V') named `label` (first 99 bytes) made at `mtime`:
/// zero mode, owner and size; its checksum included.
void fill_volume_label(TarHeader* header, const char* label, int64_t mtime);

/// Fills the header of a long-name ('L') or long-link ('K') record of `length` text bytes
/// that goes before an entry with attributes `stat`; its checksum included.
void fill_long_record(TarHeader* header, const EntryStat* stat, char typeflag, uint64_t length);
