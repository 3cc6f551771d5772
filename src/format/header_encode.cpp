#include "format/header_encode.h"

#include <cstring>

#include "common/path_style.h"

namespace {

// Copies at most `width` bytes of `text`; the rest of the field stays as it is (NUL).
void put_text(char* field, std::size_t width, const char* text, std::size_t length) {
    std::memcpy(field, text, length < width ? length : width);
}

}  // namespace

const char* archived_name(const char* path, const char* prefix, int prefix_len) {
    if (prefix_len <= 0) return path;
    const auto n = static_cast<std::size_t>(prefix_len);
    if (std::strncmp(path, prefix, n) != 0) return path;
    const char* rest = path + n;
    // "/tmp/src" is no prefix of "/tmp/srcX": the prefix must end at a separator.
    if (!is_path_separator(prefix[n - 1]) && *rest != '\0' && !is_path_separator(*rest)) {
        return path;
    }
    if (*rest == '/') ++rest;
    if (PLATFORM_PATH_STYLE == PathStyle::windows && *rest == '\\') ++rest;
    // An empty name would read as the end of the archive.
    return *rest != '\0' ? rest : path;
}

namespace {

// The fields an entry and its long records share: all NUL, then mode (without the regular-
// file bit), ids, time, magic and version.
void start_header(TarHeader* header, const EntryStat* stat) {
    std::memset(header, 0, sizeof *header);
    encode_number(header->mode, sizeof header->mode, stat->mode & ~TYPE_REGULAR);
    encode_number(header->uid, sizeof header->uid, stat->uid);
    encode_number(header->gid, sizeof header->gid, stat->gid);
    encode_number(header->mtime, sizeof header->mtime, stat->mtime);
    std::memcpy(header->magic, GNU_MAGIC, sizeof GNU_MAGIC);
}

}  // namespace

void fill_header(TarHeader* header, const EntryStat* stat, const char* name) {
    start_header(header, stat);
    put_text(header->name, sizeof header->name, name, std::strlen(name));

    switch (file_type(stat->mode)) {
        case TYPE_REGULAR:
            header->typeflag = TYPE_FLAG_REGULAR;
            break;
        case TYPE_CHAR_DEVICE:
            header->typeflag = TYPE_FLAG_CHAR_DEVICE;
            break;
        case TYPE_BLOCK_DEVICE:
            header->typeflag = TYPE_FLAG_BLOCK_DEVICE;
            break;
        case TYPE_DIRECTORY:
            header->typeflag = TYPE_FLAG_DIRECTORY;
            break;
        case TYPE_FIFO:
            header->typeflag = TYPE_FLAG_FIFO;
            break;
        case TYPE_SYMLINK:
            header->typeflag = TYPE_FLAG_SYMLINK;
            break;
        default:
            header->typeflag = TYPE_FLAG_OLD_REGULAR;
            break;
    }
    const int64_t size = header->typeflag == TYPE_FLAG_REGULAR ? stat->size : 0;
    encode_number(header->size, sizeof header->size, size);
    encode_decimal(header->uname, sizeof header->uname, stat->uid);
    encode_decimal(header->gname, sizeof header->gname, stat->gid);
}

void fill_owner_names(TarHeader* header, const char* uname, const char* gname) {
    std::memset(header->uname, 0, sizeof header->uname);
    std::memset(header->gname, 0, sizeof header->gname);
    put_text(header->uname, sizeof header->uname, uname, std::strlen(uname));
    put_text(header->gname, sizeof header->gname, gname, std::strlen(gname));
}

void fill_device_fields(TarHeader* header, const EntryStat* stat, bool has_long_record) {
    if (has_long_record) {
        encode_octal(header->devmajor, 7, 0);
        encode_octal(header->devminor, 7, 0);
    }
    if (header->typeflag != TYPE_FLAG_CHAR_DEVICE && header->typeflag != TYPE_FLAG_BLOCK_DEVICE) {
        return;
    }
    // The numbers of the device the entry stands for, whole: an extracting tar makes that
    // device again.
    const uint32_t major = stat->device_major;
    const uint32_t minor = stat->device_minor;
    if (major > 07777777u) {
        encode_number(header->devmajor, sizeof header->devmajor, major);
    } else {
        encode_octal_minimal(header->devmajor, sizeof header->devmajor, major);
    }
    if (minor > 07777777u) {
        encode_number(header->devminor, sizeof header->devminor, minor);
    } else {
        encode_octal_minimal(header->devminor, sizeof header->devminor, minor);
    }
}

void fill_long_record(TarHeader* header, const EntryStat* stat, char typeflag, uint64_t length) {
    start_header(header, stat);
    std::memcpy(header->name, LONG_LINK_NAME, sizeof LONG_LINK_NAME);
    header->typeflag = typeflag;
    encode_number(header->size, sizeof header->size, static_cast<int64_t>(length));
    encode_octal(header->devmajor, 7, 0);
    encode_octal(header->devminor, 7, 0);
    set_checksum(header);
}

void fill_volume_label(TarHeader* header, const char* label, int64_t mtime) {
    EntryStat stat;
    stat.mtime = mtime;
    fill_header(header, &stat, "");
    std::memset(header->name, 0, sizeof header->name);
    const std::size_t length = std::strlen(label);
    std::memcpy(header->name, label,
                length < sizeof header->name ? length : sizeof header->name - 1);
    header->typeflag = TYPE_FLAG_VOLUME_LABEL;
    std::memset(header->uname, 0, sizeof header->uname);
    std::memset(header->gname, 0, sizeof header->gname);
    set_checksum(header);
}
