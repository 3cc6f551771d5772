#include "read/header_decode.h"

#include <cstring>

void decode_header(const TarHeader* header, EntryStat* stat) {
    *stat = EntryStat{};
    stat->st_size = decode_number(header->size, sizeof header->size);
    stat->st_mode = static_cast<uint16_t>(decode_number(header->mode, sizeof header->mode));
    stat->st_uid = static_cast<uint32_t>(decode_number(header->uid, sizeof header->uid));
    stat->st_gid = static_cast<uint32_t>(decode_number(header->gid, sizeof header->gid));
    const auto major =
        static_cast<uint32_t>(decode_number(header->devmajor, sizeof header->devmajor));
    const auto minor =
        static_cast<uint32_t>(decode_number(header->devminor, sizeof header->devminor));
    stat->st_dev = (major << 8) | minor;
    stat->st_mtime = decode_number(header->mtime, sizeof header->mtime);

    uint32_t type_bits = 0;
    bool no_data = true;
    switch (header->typeflag) {
        case TYPE_FLAG_DIRECTORY:
            type_bits = TYPE_DIRECTORY;
            break;
        case TYPE_FLAG_FIFO:
            type_bits = TYPE_FIFO;
            break;
        case TYPE_FLAG_SYMLINK:
            type_bits = TYPE_SYMLINK;
            break;
        case TYPE_FLAG_CHAR_DEVICE:
            type_bits = TYPE_CHAR_DEVICE;
            break;
        case TYPE_FLAG_BLOCK_DEVICE:
            type_bits = TYPE_BLOCK_DEVICE;
            break;
        case TYPE_FLAG_HARD_LINK:
            break;
        default:
            no_data = false;
            break;
    }
    stat->st_mode = static_cast<uint16_t>(stat->st_mode | type_bits);
    if (no_data) stat->st_size = 0;
}

bool is_carry_over_record(const TarHeader* header) {
    return header->typeflag == TYPE_FLAG_LONG_NAME || header->typeflag == TYPE_FLAG_LONG_LINK ||
           header->typeflag == TYPE_FLAG_MULTIVOLUME;
}

namespace {

// Copies the text of a field of `width` bytes (up to its first NUL) to `out`; returns its length.
std::size_t copy_field(char* out, const char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    std::memcpy(out, field, n);
    out[n] = '\0';
    return n;
}

}  // namespace

void assemble_paths(const TarHeader* header, char* path, char* link) {
    // The longest assembled path is 155 + 1 + 100 characters; every platform buffer holds it.
    static_assert(sizeof header->prefix + 1 + sizeof header->name < 260);
    if (path[0] == '\0') {
        std::size_t n = 0;
        if (header->prefix[0] != '\0') {
            n = copy_field(path, header->prefix, sizeof header->prefix);
            if (path[n - 1] != '/') path[n++] = '/';
        }
        copy_field(path + n, header->name, sizeof header->name);
    }
    if (link[0] == '\0') copy_field(link, header->linkname, sizeof header->linkname);
}

void apply_old_directory_rule(const TarHeader* header, const char* path, EntryStat* stat) {
    if (header->typeflag != TYPE_FLAG_REGULAR && header->typeflag != TYPE_FLAG_OLD_REGULAR) return;
    const std::size_t n = std::strlen(path);
    if (n == 0 || path[n - 1] != '/') return;
    const uint32_t type = file_type(stat->st_mode);
    if (type != 0 && type != TYPE_REGULAR) return;
    stat->st_mode = static_cast<uint16_t>((stat->st_mode & 0x0FFF) | TYPE_DIRECTORY);
}
