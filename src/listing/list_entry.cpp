#include "listing/list_entry.h"

#include <cstring>

#include "common/run_state.h"
#include "platform/platform.h"

OutputStream* listing_stream = nullptr;
int owner_column_width = 6;
int size_column_width = 5;

void reset_listing_state() {
    listing_stream = nullptr;
    owner_column_width = 6;
    size_column_width = 5;
}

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
    static const char letters[] = "rwx";
    for (int i = 0; i < 9; ++i) {
        const uint32_t bit = 0x100u >> i;
        out[1 + i] = (mode & bit) != 0 ? letters[i % 3] : '-';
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

// Appends the decimal text of `value` at `out` (room for 21 bytes); returns its length.
int append_decimal(char* out, uint64_t value) {
    return static_cast<int>(encode_decimal(out, 21, value));
}

// Copies the NUL-terminated text of a header name field (at most `width` bytes).
int append_field(char* out, const char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    std::memcpy(out, field, n);
    return static_cast<int>(n);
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

void list_entry(const EntryStat* stat, const TarHeader* header, const char* path) {
    if (header->typeflag == TYPE_FLAG_LONG_LINK || header->typeflag == TYPE_FLAG_LONG_NAME) return;
    if (listing_stream == nullptr)
        listing_stream = archive_fd == 1 ? &stderr_stream : &stdout_stream;
    if (verbosity < 1) return;
    OutputStream* out = listing_stream;
    if (verbosity == 1) {
        stream_put_string(out, path);
        stream_put_char(out, '\n');
        stream_flush(out);
        return;
    }

    char mode_text[10];
    format_mode(stat->st_mode, mode_text);
    stream_write(out, mode_text, 10);
    stream_put_char(out, ' ');

    // Owner: the header's names when it carries a user name, else the numeric ids.
    char owner[sizeof header->uname + 1 + sizeof header->gname];
    int owner_len = 0;
    if (header->uname[0] != '\0') {
        owner_len = append_field(owner, header->uname, sizeof header->uname);
        owner[owner_len++] = '/';
        owner_len += append_field(owner + owner_len, header->gname, sizeof header->gname);
    } else {
        owner_len = append_decimal(owner, stat->st_uid);
        owner[owner_len++] = '/';
        owner_len += append_decimal(owner + owner_len, stat->st_gid);
    }
    if (owner_len > owner_column_width) owner_column_width = owner_len;
    stream_write(out, owner, owner_len);
    for (int i = owner_len; i < owner_column_width + 1; ++i)
        stream_put_char(out, ' ');

    // Size: major,minor for devices, else the size; right-aligned.
    char size_text[48];
    int size_len = 0;
    const uint32_t type = file_type(stat->st_mode);
    if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE) {
        size_len = append_decimal(size_text, (stat->st_dev >> 8) & 0xFF);
        size_text[size_len++] = ',';
        size_len += append_decimal(size_text + size_len, stat->st_dev & 0xFF);
    } else if (stat->st_size < 0) {
        size_text[size_len++] = '-';
        size_len += append_decimal(size_text + size_len, 0 - static_cast<uint64_t>(stat->st_size));
    } else {
        size_len = append_decimal(size_text, static_cast<uint64_t>(stat->st_size));
    }
    if (size_len > size_column_width) size_column_width = size_len;
    char size_column[64];
    const int pad = size_column_width - size_len;
    std::memset(size_column, ' ', static_cast<std::size_t>(pad));
    std::memcpy(size_column + pad, size_text, static_cast<std::size_t>(size_len));
    stream_write(out, size_column, size_column_width);
    stream_put_char(out, ' ');

    char time_text[21];
    format_time(stat->st_mtime, time_text);
    stream_put_string(out, time_text);
    stream_put_string(out, path);
    if (header->typeflag == TYPE_FLAG_HARD_LINK) {
        stream_put_string(out, " link to ");
        stream_put_string(out, link_buffer);
    } else if (type == TYPE_SYMLINK) {
        stream_put_string(out, " -> ");
        stream_put_string(out, link_buffer);
    }
    stream_put_char(out, '\n');
    stream_flush(out);
}
