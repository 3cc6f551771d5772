#include "listing/lister.h"

#include <cstring>

#include "format/tar_header.h"
#include "listing/listing_text.h"

namespace {

// Appends the decimal text of `value` at `out` (room for 21 bytes); returns its length.
int append_decimal(char* out, uint64_t value) {
    return static_cast<int>(encode_decimal(out, 21, value));
}

constexpr char BLANKS[] = "                                ";

// Writes `count` blanks.
void put_blanks(OutputStream* out, int count) {
    constexpr int CHUNK = static_cast<int>(sizeof BLANKS - 1);
    for (; count > 0; count -= CHUNK) {
        stream_write(out, BLANKS, count < CHUNK ? count : CHUNK);
    }
}

}  // namespace

Lister::Lister(int verbosity, int fd, StreamWriteFn write)
    : verbosity_(verbosity),
      stream_{bytes_, 0, STREAM_BUFFER_SIZE, fd, write != nullptr ? write : descriptor_write} {}

void Lister::list(const Entry& entry) {
    if (verbosity_ < 1) return;
    if (verbosity_ == 1) {
        stream_write(&stream_, entry.path.data(), static_cast<int>(entry.path.size()));
        stream_put_char(&stream_, '\n');
        stream_flush(&stream_);
        return;
    }
    list_long(entry);
}

void Lister::list_long(const Entry& entry) {
    const EntryStat& stat = entry.stat;
    OutputStream* out = &stream_;
    char mode_text[10];
    format_mode(stat.mode, mode_text);
    stream_write(out, mode_text, 10);
    stream_put_char(out, ' ');

    // Owner: the user and group names when there is a user name (whole, as an extended
    // header may give them), else the numeric ids.
    char ids[44];
    int owner_len = 0;
    if (!entry.uname.empty()) {
        stream_write(out, entry.uname.data(), static_cast<int>(entry.uname.size()));
        stream_put_char(out, '/');
        stream_write(out, entry.gname.data(), static_cast<int>(entry.gname.size()));
        owner_len = static_cast<int>(entry.uname.size() + 1 + entry.gname.size());
    } else {
        owner_len = append_decimal(ids, stat.uid);
        ids[owner_len++] = '/';
        owner_len += append_decimal(ids + owner_len, stat.gid);
        stream_write(out, ids, owner_len);
    }
    if (owner_len > owner_width_) owner_width_ = owner_len;
    put_blanks(out, owner_width_ + 1 - owner_len);

    // Size: major,minor for devices (their low eight bits), else the size; right-aligned.
    char size_text[48];
    int size_len = 0;
    const uint32_t type = file_type(stat.mode);
    if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE) {
        size_len = append_decimal(size_text, stat.device_major & 0xFF);
        size_text[size_len++] = ',';
        size_len += append_decimal(size_text + size_len, stat.device_minor & 0xFF);
    } else if (stat.size < 0) {
        size_text[size_len++] = '-';
        size_len += append_decimal(size_text + size_len, 0 - static_cast<uint64_t>(stat.size));
    } else {
        size_len = append_decimal(size_text, static_cast<uint64_t>(stat.size));
    }
    if (size_len > size_width_) size_width_ = size_len;
    put_blanks(out, size_width_ - size_len);
    stream_write(out, size_text, size_len);
    stream_put_char(out, ' ');

    char time_text[21];
    format_time(stat.mtime, time_text);
    stream_put_string(out, time_text);
    stream_write(out, entry.path.data(), static_cast<int>(entry.path.size()));
    if (entry.typeflag == TYPE_FLAG_HARD_LINK) {
        stream_put_string(out, " link to ");
        stream_write(out, entry.link.data(), static_cast<int>(entry.link.size()));
    } else if (type == TYPE_SYMLINK) {
        stream_put_string(out, " -> ");
        stream_write(out, entry.link.data(), static_cast<int>(entry.link.size()));
    }
    stream_put_char(out, '\n');
    stream_flush(out);
}
