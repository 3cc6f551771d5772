#include "format/header_decode.h"

#include <cstring>

void decode_header(const TarHeader* header, EntryStat* stat) {
    *stat = EntryStat{};
    stat->size = decode_number(header->size, sizeof header->size);
    stat->mode = static_cast<uint16_t>(decode_number(header->mode, sizeof header->mode));
    stat->uid = static_cast<uint32_t>(decode_number(header->uid, sizeof header->uid));
    stat->gid = static_cast<uint32_t>(decode_number(header->gid, sizeof header->gid));
    stat->device_major =
        static_cast<uint32_t>(decode_number(header->devmajor, sizeof header->devmajor));
    stat->device_minor =
        static_cast<uint32_t>(decode_number(header->devminor, sizeof header->devminor));
    stat->mtime = decode_number(header->mtime, sizeof header->mtime);

    uint32_t type_bits = 0;
    switch (header->typeflag) {
        case TYPE_FLAG_DIRECTORY:
        case TYPE_FLAG_DUMPDIR:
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
        default:
            break;
    }
    stat->mode = static_cast<uint16_t>(stat->mode | type_bits);
    if (!typeflag_carries_data(header->typeflag)) stat->size = 0;
}

bool typeflag_carries_data(char typeflag) {
    switch (typeflag) {
        case TYPE_FLAG_DIRECTORY:
        case TYPE_FLAG_FIFO:
        case TYPE_FLAG_SYMLINK:
        case TYPE_FLAG_CHAR_DEVICE:
        case TYPE_FLAG_BLOCK_DEVICE:
        case TYPE_FLAG_HARD_LINK:
            return false;
        default:
            return true;
    }
}

bool is_carry_over_record(const TarHeader* header) {
    return header->typeflag == TYPE_FLAG_LONG_NAME || header->typeflag == TYPE_FLAG_LONG_LINK ||
           header->typeflag == TYPE_FLAG_MULTIVOLUME;
}

void field_text(const char* field, std::size_t width, std::string* out) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    out->assign(field, n);
}

void assemble_path(const TarHeader* header, std::string* path) {
    path->clear();
    if (magic_is_posix(header) && header->prefix[0] != '\0') {
        field_text(header->prefix, sizeof header->prefix, path);
        if (path->back() != '/') path->push_back('/');
    }
    std::size_t n = 0;
    while (n < sizeof header->name && header->name[n] != '\0')
        ++n;
    path->append(header->name, n);
}

void assemble_link(const TarHeader* header, std::string* link) {
    field_text(header->linkname, sizeof header->linkname, link);
}

void apply_old_directory_rule(const TarHeader* header, const std::string& path, EntryStat* stat) {
    if (header->typeflag != TYPE_FLAG_REGULAR && header->typeflag != TYPE_FLAG_OLD_REGULAR) return;
    if (path.empty() || path.back() != '/') return;
    const uint32_t type = file_type(stat->mode);
    if (type != 0 && type != TYPE_REGULAR) return;
    stat->mode = static_cast<uint16_t>((stat->mode & 0x0FFF) | TYPE_DIRECTORY);
}
