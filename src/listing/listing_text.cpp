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

void format_time(int64_t time, char* out) {
    LocalTime t;
    if (platform_localtime(time, &t) != 0 || t.year < 0 || t.year > 9999) {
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
