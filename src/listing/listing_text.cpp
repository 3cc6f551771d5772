#include "listing/listing_text.h"

#include <cstring>

#include "common/entry.h"
#include "platform/platform.h"

void format_mode(uint32_t mode, char* out) {
    switch (file_type(mode)) {
        case 0:
        case TYPE_REGULAR:
            out[0] = '-';
            break;
        case TYPE_FIFO:
            out[0] = 'p';
            break;
        case TYPE_CHAR_DEVICE:
            out[0] = 'c';
            break;
        case TYPE_BLOCK_DEVICE:
            out[0] = 'b';
            break;
        case TYPE_DIRECTORY:
            out[0] = 'd';
            break;
        case TYPE_SYMLINK:
            out[0] = 'l';
            break;
        case TYPE_SOCKET:
            out[0] = 's';
            break;
        default:
            out[0] = '?';
            break;
    }
    static constexpr char LETTERS[] = "rwx";
    for (int i = 0; i < 9; ++i) {
        const uint32_t bit = 0x100u >> i;
        out[1 + i] = (mode & bit) != 0 ? LETTERS[i % 3] : '-';
    }
    if ((mode & 0x800) != 0) out[3] = 's';
    if ((mode & 0x400) != 0) out[6] = 's';
}

namespace {

void put_digits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

namespace {

// The civil date of `time` in UTC (days from 1970-01-01 to a proleptic Gregorian date).
LocalTime utc_time(int64_t time) {
    LocalTime t{};
    int64_t days = time / 86400;
    int64_t seconds = time % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    t.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    t.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const int64_t year = year_of_era + era * 400 + (t.month <= 2 ? 1 : 0);
    t.year = year < -1 || year > 99999 ? -1 : static_cast<int>(year);
    return t;
}

void write_time(const LocalTime& t, bool valid, char* out);

}  // namespace

void format_utc_time(int64_t time, char* out) {
    const LocalTime t = utc_time(time);
    write_time(t, true, out);
}

void format_time(int64_t time, char* out) {
    LocalTime t{};
    const bool valid = platform_localtime(time, &t) == 0;
    write_time(t, valid, out);
}

namespace {

void write_time(const LocalTime& t, bool valid, char* out) {
    if (!valid || t.year < 0 || t.year > 9999) {
        // A time the platform cannot show as a date keeps the column's width.
        std::memcpy(out, "\?\?\?\?-\?\?-\?\? \?\?:\?\?:\?\? ", 21);
        return;
    }
    put_digits(out, t.year, 4);
    out[4] = '-';
    put_digits(out + 5, t.month, 2);
    out[7] = '-';
    put_digits(out + 8, t.day, 2);
    out[10] = ' ';
    put_digits(out + 11, t.hour, 2);
    out[13] = ':';
    put_digits(out + 14, t.minute, 2);
    out[16] = ':';
    put_digits(out + 17, t.second, 2);
    out[19] = ' ';
    out[20] = '\0';
}

}  // namespace
