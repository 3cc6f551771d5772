#include "format/posix_header.h"

#include <cstring>

namespace {

constexpr char USTAR_MAGIC[6] = {'u', 's', 't', 'a', 'r', '\0'};
constexpr std::size_t NAME_FIELD = sizeof(TarHeader{}.name);
constexpr std::size_t PREFIX_FIELD = sizeof(TarHeader{}.prefix);
constexpr std::size_t LINK_FIELD = sizeof(TarHeader{}.linkname);
constexpr std::size_t OWNER_FIELD = sizeof(TarHeader{}.uname);
constexpr uint64_t SIZE_LIMIT = 077777777777ULL;  // 11 octal digits
constexpr uint64_t ID_LIMIT = 07777777;           // 7 octal digits

bool is_ascii(const std::string& text) {
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0x80) != 0) return false;
    return true;
}

// Splits `name` into ustar's prefix and name fields at a '/'; false when no split fits.
bool split_name(const std::string& name, std::size_t* cut) {
    if (name.size() <= NAME_FIELD) {
        *cut = 0;
        return true;
    }
    // The last '/' that leaves at most 155 bytes before it and at most 100 after it (a
    // directory's trailing '/' is part of the name).
    const std::size_t search_end = name.size() >= 2 ? name.size() - 2 : 0;
    for (std::size_t i = name.rfind('/', search_end); i != std::string::npos && i > 0;
         i = name.rfind('/', i - 1)) {
        if (name.size() - i - 1 > NAME_FIELD) break;
        if (i <= PREFIX_FIELD) {
            *cut = i;
            return true;
        }
    }
    return false;
}

void put_field(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

}  // namespace

bool parse_archive_format(const char* text, ArchiveFormat* out) {
    struct Name {
        const char* text;
        ArchiveFormat format;
    };
    static constexpr Name NAMES[] = {{"oldgnu", ArchiveFormat::oldgnu}, {"gnu", ArchiveFormat::gnu},
                                     {"ustar", ArchiveFormat::ustar},   {"pax", ArchiveFormat::pax},
                                     {"posix", ArchiveFormat::pax},     {"v7", ArchiveFormat::v7}};
    for (const Name& n : NAMES) {
        if (std::strcmp(text, n.text) == 0) {
            *out = n.format;
            return true;
        }
    }
    return false;
}

void append_pax_record(std::string* out, const std::string& key, const std::string& value) {
    // The length counts its own digits: try the digits of the rest, then one more.
    const std::size_t rest = key.size() + value.size() + 3;  // ' ', '=', '\n'
    std::size_t length = rest + std::to_string(rest).size();
    if (std::to_string(length).size() != std::to_string(rest).size()) ++length;
    out->append(std::to_string(length));
    out->push_back(' ');
    out->append(key);
    out->push_back('=');
    out->append(value);
    out->push_back('\n');
}

std::string pax_header_name(const std::string& name) {
    std::string base = name;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::size_t slash = base.rfind('/');
    if (slash == std::string::npos) return "PaxHeaders/" + base;
    return base.substr(0, slash) + "/PaxHeaders/" + base.substr(slash + 1);
}

FormatRefusal make_posix_header(ArchiveFormat format, TarHeader* header, const std::string& name,
                                const std::string& link, const EntryStat& stat,
                                const std::string& uname, const std::string& gname,
                                std::string* records) {
    records->clear();
    const bool pax = format == ArchiveFormat::pax;
    const bool v7 = format == ArchiveFormat::v7;
    // The mode field holds permission bits only.
    encode_number(header->mode, sizeof header->mode, stat.mode & 07777);

    // The name: whole, split into prefix and name (not in v7), or a pax record.
    std::size_t cut = 0;
    const bool fits = v7 ? name.size() <= NAME_FIELD : split_name(name, &cut);
    std::memset(header->prefix, 0, sizeof header->prefix);
    if (fits && cut > 0) {
        put_field(header->prefix, PREFIX_FIELD, name.substr(0, cut));
        put_field(header->name, NAME_FIELD, name.substr(cut + 1));
    } else {
        put_field(header->name, NAME_FIELD, name);
    }
    if (!fits && !pax) return FormatRefusal::name_too_long;
    if (pax && (!fits || !is_ascii(name))) append_pax_record(records, "path", name);

    if (link.size() > LINK_FIELD) {
        if (!pax) return FormatRefusal::link_too_long;
        append_pax_record(records, "linkpath", link);
    } else if (pax && !is_ascii(link)) {
        append_pax_record(records, "linkpath", link);
    }

    // Numbers beyond the octal fields: pax records, refusals elsewhere.
    const uint64_t size = header->typeflag == TYPE_FLAG_REGULAR && stat.size > 0
                              ? static_cast<uint64_t>(stat.size)
                              : 0;
    const bool big_size = size > SIZE_LIMIT;
    const bool big_uid = stat.uid > ID_LIMIT;
    const bool big_gid = stat.gid > ID_LIMIT;
    const bool bad_time = stat.mtime < 0 || static_cast<uint64_t>(stat.mtime) > SIZE_LIMIT;
    if ((big_size || big_uid || big_gid || bad_time) && !pax)
        return FormatRefusal::number_too_large;
    if (big_size) {
        append_pax_record(records, "size", std::to_string(size));
        encode_octal(header->size, 11, 0);
    }
    if (big_uid) {
        append_pax_record(records, "uid", std::to_string(stat.uid));
        encode_octal(header->uid, 7, 0);
    }
    if (big_gid) {
        append_pax_record(records, "gid", std::to_string(stat.gid));
        encode_octal(header->gid, 7, 0);
    }
    if (pax && (bad_time || stat.mtime_nsec != 0)) {
        std::string text = std::to_string(stat.mtime);
        if (stat.mtime_nsec != 0) {
            std::string fraction = std::to_string(stat.mtime_nsec);
            fraction.insert(0, 9 - fraction.size(), '0');
            while (fraction.back() == '0')
                fraction.pop_back();
            text += "." + fraction;
        }
        append_pax_record(records, "mtime", text);
        if (bad_time) encode_octal(header->mtime, 11, 0);
    }

    if (v7) {
        // No magic, version, owner names or device numbers; a directory is a name ending
        // in '/' (its type flag the old regular one).
        std::memset(header->magic, 0, sizeof header->magic + sizeof header->version);
        std::memset(header->uname, 0,
                    2 * OWNER_FIELD + sizeof header->devmajor + sizeof header->devminor);
        if (header->typeflag == TYPE_FLAG_DIRECTORY || header->typeflag == TYPE_FLAG_REGULAR) {
            header->typeflag = TYPE_FLAG_OLD_REGULAR;
        }
        return FormatRefusal::none;
    }
    std::memcpy(header->magic, USTAR_MAGIC, sizeof USTAR_MAGIC);
    header->version[0] = '0';
    header->version[1] = '0';
    if (pax && (uname.size() > OWNER_FIELD || !is_ascii(uname))) {
        append_pax_record(records, "uname", uname);
    }
    if (pax && (gname.size() > OWNER_FIELD || !is_ascii(gname))) {
        append_pax_record(records, "gname", gname);
    }
    // Device fields hold octal digits in POSIX layouts, also when unused.
    if (header->devmajor[0] == '\0') encode_octal(header->devmajor, 7, 0);
    if (header->devminor[0] == '\0') encode_octal(header->devminor, 7, 0);
    return FormatRefusal::none;
}

void fill_pax_header(TarHeader* header, const EntryStat& stat, const std::string& name,
                     uint64_t length) {
    std::memset(header, 0, sizeof *header);
    std::size_t cut = 0;
    if (split_name(name, &cut) && cut > 0) {
        put_field(header->prefix, PREFIX_FIELD, name.substr(0, cut));
        put_field(header->name, NAME_FIELD, name.substr(cut + 1));
    } else {
        put_field(header->name, NAME_FIELD, name);
    }
    encode_octal(header->mode, 7, 0644);
    encode_octal(header->uid, 7, stat.uid <= ID_LIMIT ? stat.uid : 0);
    encode_octal(header->gid, 7, stat.gid <= ID_LIMIT ? stat.gid : 0);
    encode_number(header->size, sizeof header->size, static_cast<int64_t>(length));
    encode_octal(header->mtime, 11,
                 stat.mtime >= 0 && static_cast<uint64_t>(stat.mtime) <= SIZE_LIMIT
                     ? static_cast<uint64_t>(stat.mtime)
                     : 0);
    header->typeflag = 'x';
    std::memcpy(header->magic, USTAR_MAGIC, sizeof USTAR_MAGIC);
    header->version[0] = '0';
    header->version[1] = '0';
    encode_octal(header->devmajor, 7, 0);
    encode_octal(header->devminor, 7, 0);
    set_checksum(header);
}
