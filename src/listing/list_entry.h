// The listing line of one entry.
#pragma once

#include <cstdint>

#include "common/entry_stat.h"
#include "format/tar_header.h"
#include "listing/output_stream.h"

/// The stream listing lines go to; chosen at the first listed entry.
extern OutputStream* listing_stream;
/// Widths of the owner and size columns of the long line; they only grow.
extern int owner_column_width;
extern int size_column_width;

/// Puts the stream choice and the column widths back as they are at program start.
void reset_listing_state();

/// Prints the listing line of one entry as `verbosity` asks: nothing, the name, or the long
/// line. `link_buffer` holds the entry's link target.
void list_entry(const EntryStat* stat, const TarHeader* header, const char* path);

/// Writes the ten-character mode text of `mode` to `out` (no terminator).
void format_mode(uint32_t mode, char* out);

/// Writes the 20-character local time text of `time` and a NUL to `out` (21 bytes).
void format_time(int64_t time, char* out);
