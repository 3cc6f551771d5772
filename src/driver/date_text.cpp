/*
 * Turns a date argument into seconds since 1970 in UTC. parse_date moves one pointer along the
 * text, checks the fields' ranges before converting them, and lets what remains choose the zone:
 * nothing means local time, which the platform converts, while Z or an offset starts from
 * utc_seconds. The result is stored only on success.
 */
#include "driver/date_text.h"

#include <cstdint>

#include "platform/platform.h"

namespace {

// Reads exactly `digits` decimal digits at *p. Returns false when they are not there.
bool read_digits(const char** p, int digits, int* out) {
    // A NUL is no digit, so short text ends the loop before it reads past the end.
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = (*p)[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *p += digits;
    *out = value;
    return true;
}

bool read_seconds(const char* p, int64_t* seconds) {
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p == '\0') return false;
    int64_t value = 0;
    for (; *p != '\0'; ++p) {
        // The bound is tested before multiplying: 922337203685477579 can still take any digit, and
        // a larger value followed by another digit is refused, so nothing overflows.
        if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (*p - '0');
    }
    *seconds = negative ? -value : value;
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    // Days from 1970-01-01 to the date, by the civil-from-days inverse over 400-year eras.
    const int64_t y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so negative years are shifted to round down: year -1 falls
    // in era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t year_of_era = y - era * 400;
    // Years count from March, which puts the leap day last: 1 March is day 0 and 1 January day
    // 306.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the era is 4 and the day of the era 135080, and 584388 + 135080 - 719468 is
    // 0.
    const int64_t days = era * 146097 + day_of_era - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool parse_date(const char* text, int64_t* seconds) {
    if (text[0] == '@') return read_seconds(text + 1, seconds);
    const char* p = text;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!read_digits(&p, 4, &year) || *p++ != '-' || !read_digits(&p, 2, &month) || *p++ != '-' ||
        !read_digits(&p, 2, &day)) {
        return false;
    }
    // The month is tested first because days_in_month uses it as a table index.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
    if (*p == 'T' || *p == ' ') {
        ++p;
        if (!read_digits(&p, 2, &hour) || *p++ != ':' || !read_digits(&p, 2, &minute)) {
            return false;
        }
        if (*p == ':') {
            ++p;
            if (!read_digits(&p, 2, &second)) return false;
        }
        if (hour > 23 || minute > 59 || second > 60) return false;
    }
    const int64_t utc = utc_seconds(year, month, day, hour, minute, second);
    if (*p == '\0') {
        int64_t local = 0;
        if (platform_local_to_utc(year, month, day, hour, minute, second, &local) != 0) {
            return false;
        }
        *seconds = local;
        return true;
    }
    if (*p == 'Z' && p[1] == '\0') {
        *seconds = utc;
        return true;
    }
    if (*p != '+' && *p != '-') return false;
    // An offset is how far the zone is ahead of UTC, so it is subtracted: 12:00+02:00 gives 10:00
    // UTC.
    const int sign = *p++ == '-' ? -1 : 1;
    int zone_hours = 0, zone_minutes = 0;
    if (!read_digits(&p, 2, &zone_hours)) return false;
    if (*p == ':') ++p;
    if (*p != '\0' && !read_digits(&p, 2, &zone_minutes)) return false;
    if (*p != '\0' || zone_hours > 23 || zone_minutes > 59) return false;
    *seconds = utc - sign * (zone_hours * 3600 + zone_minutes * 60);
    return true;
}
