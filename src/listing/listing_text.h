// The texts of a long listing line: mode letters and local time.
#pragma once

#include <cstdint>

/// Writes the ten-character mode text of `mode` to `out` (no terminator).
void format_mode(uint32_t mode, char* out);

/// Writes the 20-character local time text of `time` and a NUL to `out` (21 bytes).
void format_time(int64_t time, char* out);

/// As format_time(), in UTC.
void format_utc_time(int64_t time, char* out);
