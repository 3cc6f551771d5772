// The POSIX layouts of create mode (--format=ustar, pax, v7): a header in the old GNU layout
// made into one of them, with the pax records of what does not fit. Pure code.
#pragma once

#include <cstdint>
#include <string>

#include "common/entry.h"
#include "format/tar_header.h"

/// The layouts create mode writes.
enum class ArchiveFormat { oldgnu, gnu, ustar, pax, v7 };

/// The format named `text` ("gnu", "oldgnu", "pax", "posix", "ustar", "v7"); false when
/// none is.
bool parse_archive_format(const char* text, ArchiveFormat* out);

/// Why an entry cannot be stored in the format asked for.
enum class FormatRefusal { none, name_too_long, link_too_long, number_too_large };

/// Makes `header` (filled for the old GNU layout, without its checksum) one of `format`'s
/// (ustar, pax or v7) for the entry `name`, `link`, with attributes `stat` and owner names
/// `uname`, `gname`. For pax, `records` gets the extended records (the "x" header's data)
/// of what does not fit or is finer than the fields; empty when none is needed. Returns why
/// the entry cannot be stored in ustar or v7, or FormatRefusal::none.
FormatRefusal make_posix_header(ArchiveFormat format, TarHeader* header, const std::string& name,
                                const std::string& link, const EntryStat& stat,
                                const std::string& uname, const std::string& gname,
                                std::string* records);

/// One pax record, "LENGTH KEY=VALUE\n", appended to `out`.
void append_pax_record(std::string* out, const std::string& key, const std::string& value);

/// The name of the "x" header of the entry `name`, as GNU tar makes it by default:
/// "DIR/PaxHeaders/FILE" ("PaxHeaders/FILE" for a name without a directory).
std::string pax_header_name(const std::string& name);

/// Fills the "x" header that goes before an entry with attributes `stat`: named `name`,
/// `length` bytes of records; its checksum included.
void fill_pax_header(TarHeader* header, const EntryStat& stat, const std::string& name,
                     uint64_t length);
