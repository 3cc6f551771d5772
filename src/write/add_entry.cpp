#include "write/add_entry.h"

#include <cstdlib>
#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "listing/list_entry.h"
#include "platform/platform.h"
#include "write/archive_write.h"
#include "write/walk_tree.h"

namespace {

constexpr std::size_t NAME_FIELD = sizeof(TarHeader{}.name);
constexpr std::size_t LINK_FIELD = sizeof(TarHeader{}.linkname);

const char ZERO_BLOCK[BLOCK_SIZE] = {};

// Copies at most `width` bytes of `text`; the rest of the field stays as it is (NUL).
void put_text(char* field, std::size_t width, const char* text, std::size_t length) {
    std::memcpy(field, text, length < width ? length : width);
}

void write_long_record(const EntryStat* stat, char typeflag, const char* text, std::size_t length) {
    TarHeader record;
    fill_long_record(&record, stat, typeflag, length);
    archive_put_record(&record, BLOCK_SIZE);
    archive_put_record(text, length);
    archive_put_record(ZERO_BLOCK, (BLOCK_SIZE - length % BLOCK_SIZE) % BLOCK_SIZE);
}

const HardLink* find_hardlink(const EntryStat* stat) {
    for (const HardLink* node = hardlink_list; node != nullptr; node = node->next) {
        if (node->device == stat->st_holding_dev && node->inode == stat->st_ino) return node;
    }
    return nullptr;
}

void remember_hardlink(const char* name, const EntryStat* stat, const char* path) {
    const std::size_t length = std::strlen(name);
    auto* node = static_cast<HardLink*>(std::malloc(sizeof(HardLink)));
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (node == nullptr || copy == nullptr) {
        std::free(node);
        std::free(copy);
        report_failure("allocate memory ", path);
        return;
    }
    std::memcpy(copy, name, length + 1);
    *node = HardLink{copy, stat->st_holding_dev, stat->st_ino, hardlink_list};
    hardlink_list = node;
}

// Copies `text` into link_buffer for the listing, cut to what the buffer holds.
void set_link_buffer(const char* text, std::size_t length) {
    if (length > sizeof link_buffer - 1) length = sizeof link_buffer - 1;
    std::memcpy(link_buffer, text, length);
    link_buffer[length] = '\0';
}

}  // namespace

const char* archived_name(const char* path, const char* prefix, int prefix_len) {
    if (prefix_len <= 0) return path;
    const auto n = static_cast<std::size_t>(prefix_len);
    if (std::strncmp(path, prefix, n) != 0) return path;
    const char* rest = path + n;
    if (*rest == '/') ++rest;
    if (PLATFORM_BACKSLASH_SEPARATES && *rest == '\\') ++rest;
    // An empty name would read as the end of the archive.
    return *rest != '\0' ? rest : path;
}

namespace {

// The fields an entry and its long records share: all NUL, then mode (without the regular-
// file bit), ids, time, magic and version.
void start_header(TarHeader* header, const EntryStat* stat) {
    std::memset(header, 0, sizeof *header);
    encode_number(header->mode, sizeof header->mode, stat->st_mode & ~TYPE_REGULAR);
    encode_number(header->uid, sizeof header->uid, stat->st_uid);
    encode_number(header->gid, sizeof header->gid, stat->st_gid);
    encode_number(header->mtime, sizeof header->mtime, stat->st_mtime);
    std::memcpy(header->magic, GNU_MAGIC, sizeof GNU_MAGIC);
}

}  // namespace

void fill_header(TarHeader* header, const EntryStat* stat, const char* name) {
    start_header(header, stat);
    put_text(header->name, sizeof header->name, name, std::strlen(name));

    switch (file_type(stat->st_mode)) {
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
    const int64_t size = header->typeflag == TYPE_FLAG_REGULAR ? stat->st_size : 0;
    encode_number(header->size, sizeof header->size, size);
    encode_decimal(header->uname, sizeof header->uname, stat->st_uid);
    encode_decimal(header->gname, sizeof header->gname, stat->st_gid);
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
    uint32_t major = 0;
    uint32_t minor = 0;
    platform_device_numbers(stat->st_rdev, &major, &minor);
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

int add_entry(const char* path, const EntryStat* stat, int kind) {
    if (kind == WALK_NO_STAT) {
        report_failure("stat", path);
        run_status = 1;
        return 0;
    }
    const uint32_t type = file_type(stat->st_mode);
    if (type == TYPE_SOCKET) {
        // No call failed: say what the refusal means instead of a stale error.
        report_failure_error("write socket to tape archive: ", path,
                             platform_error_not_supported());
        return 1;
    }

    const char* name = archived_name(path, cwd_prefix, cwd_prefix_len);
    const std::size_t name_len = std::strlen(name);
    TarHeader header;
    fill_header(&header, stat, name);

    // The link target: a symbolic link's, or the earlier name of a hard link. It goes to
    // link_buffer for the listing and travels whole in a long-link record when it is long.
    link_buffer[0] = '\0';
    const char* link = link_buffer;
    std::size_t link_len = 0;
    if (type == TYPE_SYMLINK) {
        const long n = platform_readlink(path, link_buffer, sizeof link_buffer - 1);
        if (n < 0) {
            report_failure("readlink ", path);
            run_status = 1;
        } else {
            // Linux targets are shorter than the buffer; elsewhere a longer one is cut.
            link_len = static_cast<std::size_t>(n) < sizeof link_buffer - 1
                           ? static_cast<std::size_t>(n)
                           : sizeof link_buffer - 1;
            link_buffer[link_len] = '\0';
        }
    }
    // A directory's link count counts its subdirectories, not its names.
    bool remember = false;
    if (stat->st_nlink > 1 && type != TYPE_DIRECTORY) {
        const HardLink* earlier = find_hardlink(stat);
        if (earlier != nullptr) {
            header.typeflag = TYPE_FLAG_HARD_LINK;
            link = earlier->name;
            link_len = std::strlen(earlier->name);
            set_link_buffer(earlier->name, link_len);
        } else {
            remember = true;
        }
    }
    put_text(header.linkname, sizeof header.linkname, link, link_len);

    const bool long_name = name_len > NAME_FIELD;
    const bool long_link = link_len > LINK_FIELD;
    fill_device_fields(&header, stat, long_name || long_link);
    set_checksum(&header);
    list_entry(stat, &header, name);

    int fd = -1;
    if (header.typeflag == TYPE_FLAG_REGULAR) {
        fd = platform_open_regular(path);
        if (fd < 0) {
            report_failure("open file", path);
            run_status = 1;
            return 0;
        }
    }
    if (long_name) write_long_record(stat, TYPE_FLAG_LONG_NAME, name, name_len);
    if (long_link) write_long_record(stat, TYPE_FLAG_LONG_LINK, link, link_len);
    archive_put(&header, BLOCK_SIZE);
    // Only a name that is in the archive may be linked to.
    if (remember) remember_hardlink(name, stat, path);
    if (fd >= 0) {
        archive_put_file_data(fd, stat->st_size > 0 ? static_cast<uint64_t>(stat->st_size) : 0);
        // Only read from: closing cannot lose anything.
        (void)platform_close(fd);
    }
    const uint64_t tail = archive_bytes % BLOCK_SIZE;
    if (tail != 0) archive_put(ZERO_BLOCK, static_cast<std::size_t>(BLOCK_SIZE - tail));
    return 0;
}
