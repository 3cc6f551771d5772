#include "format/zip_records.h"

#include <ctime>

#include "platform/file_stat.h"

namespace {

constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr uint16_t EXTRA_TIMESTAMP = 0x5455;   // "UT": Unix times, seconds
constexpr uint16_t EXTRA_UNIX_OWNER = 0x7875;  // "ux": version 1, owner and group ids
constexpr unsigned char TIMESTAMP_HAS_MTIME = 0x01;
constexpr unsigned SYSTEM_UNIX = 3;
constexpr uint32_t DOS_READ_ONLY = 0x01;
constexpr uint32_t DOS_DIRECTORY = 0x10;
constexpr uint32_t ALL_ONES_32 = 0xFFFFFFFFu;

// Reads the extra fields at `p` (`size` bytes): zip64 sizes and offset (each there only
// where the header's own field holds all ones, in this order), the modification time.
void parse_extra(const unsigned char* p, std::size_t size, ZipMember* member) {
    std::size_t at = 0;
    // Each pass takes one field whose 4-byte head lies within `size`.
    while (at + 4 <= size) {
        const auto id = static_cast<uint16_t>(zip_number(p + at, 2));
        const auto length = static_cast<std::size_t>(zip_number(p + at + 2, 2));
        const unsigned char* data = p + at + 4;
        if (at + 4 + length > size) break;
        if (id == EXTRA_ZIP64) {
            std::size_t used = 0;
            const auto take = [&](uint64_t* field) {
                if (*field != ALL_ONES_32 || used + 8 > length) return;
                *field = zip_number(data + used, 8);
                used += 8;
                member->zip64 = true;
            };
            take(&member->size);
            take(&member->compressed_size);
            take(&member->local_offset);
        } else if (id == EXTRA_UNIX_OWNER && length >= 3 && data[0] == 1) {
            // Version, then each id's size and the id, little-endian.
            const std::size_t uid_size = data[1];
            if (uid_size >= 1 && uid_size <= 4 && 3 + uid_size <= length) {
                const std::size_t gid_size = data[2 + uid_size];
                if (gid_size >= 1 && gid_size <= 4 && 3 + uid_size + gid_size <= length) {
                    member->has_owner = true;
                    member->uid = static_cast<uint32_t>(zip_number(data + 2, uid_size));
                    member->gid = static_cast<uint32_t>(zip_number(data + 3 + uid_size, gid_size));
                }
            }
        } else if (id == EXTRA_TIMESTAMP && length >= 5 && (data[0] & TIMESTAMP_HAS_MTIME) != 0) {
            member->has_unix_time = true;
            member->unix_time =
                static_cast<int32_t>(static_cast<uint32_t>(zip_number(data + 1, 4)));
        }
        at += 4 + length;
    }
}

}  // namespace

uint64_t zip_number(const unsigned char* p, std::size_t size) {
    uint64_t n = 0;
    for (std::size_t i = size; i > 0; --i)
        n = (n << 8) | p[i - 1];
    return n;
}

bool parse_zip_local(const unsigned char* p, std::size_t available, ZipMember* member) {
    member->header_size = 0;
    if (available < ZIP_LOCAL_SIZE || zip_number(p, 4) != ZIP_LOCAL_SIGNATURE) return false;
    const auto name_size = static_cast<std::size_t>(zip_number(p + 26, 2));
    const auto extra_size = static_cast<std::size_t>(zip_number(p + 28, 2));
    member->header_size = ZIP_LOCAL_SIZE + name_size + extra_size;
    if (available < member->header_size) return false;
    member->flags = static_cast<uint16_t>(zip_number(p + 6, 2));
    member->method = static_cast<uint16_t>(zip_number(p + 8, 2));
    member->dos_time = static_cast<uint16_t>(zip_number(p + 10, 2));
    member->dos_date = static_cast<uint16_t>(zip_number(p + 12, 2));
    member->crc = static_cast<uint32_t>(zip_number(p + 14, 4));
    member->compressed_size = zip_number(p + 18, 4);
    member->size = zip_number(p + 22, 4);
    member->name.assign(reinterpret_cast<const char*>(p + ZIP_LOCAL_SIZE), name_size);
    member->has_unix_time = false;
    member->has_owner = false;
    member->zip64 = false;
    parse_extra(p + ZIP_LOCAL_SIZE + name_size, extra_size, member);
    return true;
}

bool parse_zip_central(const unsigned char* p, std::size_t available, ZipMember* member) {
    member->header_size = 0;
    if (available < ZIP_CENTRAL_SIZE || zip_number(p, 4) != ZIP_CENTRAL_SIGNATURE) return false;
    const auto name_size = static_cast<std::size_t>(zip_number(p + 28, 2));
    const auto extra_size = static_cast<std::size_t>(zip_number(p + 30, 2));
    const auto comment_size = static_cast<std::size_t>(zip_number(p + 32, 2));
    member->header_size = ZIP_CENTRAL_SIZE + name_size + extra_size + comment_size;
    if (available < member->header_size) return false;
    member->made_by = static_cast<uint16_t>(zip_number(p + 4, 2));
    member->flags = static_cast<uint16_t>(zip_number(p + 8, 2));
    member->method = static_cast<uint16_t>(zip_number(p + 10, 2));
    member->dos_time = static_cast<uint16_t>(zip_number(p + 12, 2));
    member->dos_date = static_cast<uint16_t>(zip_number(p + 14, 2));
    member->crc = static_cast<uint32_t>(zip_number(p + 16, 4));
    member->compressed_size = zip_number(p + 20, 4);
    member->size = zip_number(p + 24, 4);
    member->external = static_cast<uint32_t>(zip_number(p + 38, 4));
    member->local_offset = zip_number(p + 42, 4);
    member->name.assign(reinterpret_cast<const char*>(p + ZIP_CENTRAL_SIZE), name_size);
    member->has_unix_time = false;
    member->has_owner = false;
    member->zip64 = false;
    parse_extra(p + ZIP_CENTRAL_SIZE + name_size, extra_size, member);
    return true;
}

int64_t find_zip_end(const unsigned char* tail, std::size_t tail_size) {
    if (tail_size < ZIP_END_SIZE) return -1;
    // The last record whose comment reaches exactly to the end; else the last signature.
    int64_t found = -1;
    for (std::size_t at = tail_size - ZIP_END_SIZE + 1; at-- > 0;) {
        if (zip_number(tail + at, 4) != ZIP_END_SIGNATURE) continue;
        const auto comment = static_cast<std::size_t>(zip_number(tail + at + 20, 2));
        if (at + ZIP_END_SIZE + comment == tail_size) return static_cast<int64_t>(at);
        if (found < 0) found = static_cast<int64_t>(at);
    }
    return found;
}

bool parse_zip_end(const unsigned char* p, ZipDirectory* directory) {
    directory->count = zip_number(p + 10, 2);
    directory->size = zip_number(p + 12, 4);
    directory->offset = zip_number(p + 16, 4);
    return directory->count != 0xFFFF && directory->size != ALL_ONES_32 &&
           directory->offset != ALL_ONES_32;
}

bool parse_zip64_locator(const unsigned char* p, uint64_t* end_offset) {
    if (zip_number(p, 4) != ZIP64_LOCATOR_SIGNATURE) return false;
    *end_offset = zip_number(p + 8, 8);
    return true;
}

bool parse_zip64_end(const unsigned char* p, ZipDirectory* directory) {
    if (zip_number(p, 4) != ZIP64_END_SIGNATURE) return false;
    directory->count = zip_number(p + 32, 8);
    directory->size = zip_number(p + 40, 8);
    directory->offset = zip_number(p + 48, 8);
    return true;
}

int64_t zip_member_time(const ZipMember& member) {
    if (member.has_unix_time) return member.unix_time;
    std::tm t{};
    t.tm_year = ((member.dos_date >> 9) & 0x7F) + 80;
    t.tm_mon = ((member.dos_date >> 5) & 0x0F) - 1;
    t.tm_mday = member.dos_date & 0x1F;
    t.tm_hour = (member.dos_time >> 11) & 0x1F;
    t.tm_min = (member.dos_time >> 5) & 0x3F;
    t.tm_sec = (member.dos_time & 0x1F) * 2;
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(seconds);
}

uint32_t zip_member_mode(const ZipMember& member) {
    const bool directory = !member.name.empty() && member.name.back() == '/';
    const uint32_t unix_mode = member.external >> 16;
    if ((member.made_by >> 8) == SYSTEM_UNIX && unix_mode != 0) {
        uint32_t mode = unix_mode & 0xFFFF;
        // A directory by its name, whatever type the attributes give.
        if (directory) mode = TYPE_DIRECTORY | (mode & 07777);
        if (file_type(mode) == 0) mode |= TYPE_REGULAR;
        return mode;
    }
    if (directory || (member.external & DOS_DIRECTORY) != 0) return TYPE_DIRECTORY | 0755;
    return TYPE_REGULAR | ((member.external & DOS_READ_ONLY) != 0 ? 0444 : 0644);
}

const char* zip_method_name(uint16_t method) {
    switch (method) {
        case 0:
            return "stored";
        case 1:
            return "shrink";
        case 6:
            return "implode";
        case 8:
            return "deflate";
        case 9:
            return "deflate64";
        case 12:
            return "bzip2";
        case 14:
            return "lzma";
        case 93:
            return "zstd";
        case 95:
            return "xz";
        case 96:
            return "jpeg";
        case 97:
            return "wavpack";
        case 98:
            return "ppmd";
        case 99:
            return "aes";
        default:
            return "unknown";
    }
}
