// Dates on the command line: "@SECONDS" or an ISO 8601 date and time.
#pragma once

#include <cstdint>

/// Reads "@SECONDS" (a signed count since 1970-01-01 00:00:00 UTC), or "YYYY-MM-DD" with
/// an optional time "HH:MM[:SS]" after 'T' or a blank, then an optional zone "Z" or
/// "+HH[:MM]"/"-HH[:MM]"; without a zone the date is local time. Returns true with `seconds`
/// set, or false when the text is none of these.
bool parse_date(const char* text, int64_t* seconds);

/// Seconds since 1970-01-01 00:00:00 UTC of a date and time in UTC (the proleptic
/// Gregorian calendar).
int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second);
