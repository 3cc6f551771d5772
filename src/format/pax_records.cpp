#include "format/pax_records.h"

#include <limits>
#include <string>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int64_t INT64_MAXIMUM = std::numeric_limits<int64_t>::max();

// Appends the digits of `text` to `value`; false on a non-digit, no digit or overflow.
bool accumulate(std::string_view text, int64_t* value) {
    if (text.empty()) return false;
    int64_t v = 0;
    for (const char c : text) {
        if (!is_digit(c)) return false;
        const int digit = c - '0';
        if (v > (INT64_MAXIMUM - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool parse_id(std::string_view text, uint32_t* out) {
    int64_t value = 0;
    if (!parse_pax_decimal(text, &value) || value > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

// GNU.sparse.map: "offset,length,offset,length...", possibly empty.
bool parse_map_list(std::string_view text, std::vector<SparseSegment>* out) {
    out->clear();
    if (text.empty()) return true;
    bool offset_next = true;
    SparseSegment segment;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view number = text.substr(
            start, comma == std::string_view::npos ? text.size() - start : comma - start);
        int64_t value = 0;
        if (!parse_pax_decimal(number, &value)) return false;
        if (offset_next) {
            segment.offset = value;
        } else {
            segment.length = value;
            out->push_back(segment);
        }
        offset_next = !offset_next;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return offset_next;  // every offset has its length
}

bool apply_sparse_record(std::string_view key, std::string_view value, PaxSparse* sparse) {
    const std::string_view name = key.substr(11);  // after "GNU.sparse."
    const bool clear = value.empty();
    int64_t number = 0;
    if (name == "name") {
        sparse->has_name = !clear;
        sparse->name.assign(value);
        return true;
    }
    if (name == "map") {
        sparse->has_map = !clear;
        return clear ? (sparse->map.clear(), true) : parse_map_list(value, &sparse->map);
    }
    const bool numeric = name == "major" || name == "minor" || name == "size" ||
                         name == "realsize" || name == "numblocks" || name == "offset" ||
                         name == "numbytes";
    if (!numeric) return true;  // a key of the family this program does not use
    if (!clear && !parse_pax_decimal(value, &number)) return false;
    if (name == "major") {
        sparse->has_major = !clear;
        sparse->major = number;
    } else if (name == "minor") {
        sparse->has_minor = !clear;
        sparse->minor = number;
    } else if (name == "size" || name == "realsize") {
        sparse->has_real_size = !clear;
        sparse->real_size = number;
    } else if (name == "numblocks") {
        sparse->has_count = !clear;
        sparse->count = number;
    } else if (name == "offset") {
        // The old form: each stretch is an offset record, then a length record.
        if (clear || sparse->offset_pending) return false;
        sparse->offset_pending = true;
        sparse->pending_offset = number;
    } else {
        if (clear || !sparse->offset_pending) return false;
        sparse->offset_pending = false;
        sparse->has_map = true;
        sparse->map.push_back(SparseSegment{sparse->pending_offset, number});
    }
    return true;
}

}  // namespace

bool split_pax_records(std::string_view data, std::vector<PaxRecord>* out) {
    out->clear();
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (data[pos] == '\0') {
            // Fill after the last record: only NULs may follow.
            return data.find_first_not_of('\0', pos) == std::string_view::npos;
        }
        const std::size_t blank = data.find(' ', pos);
        if (blank == std::string_view::npos || blank == pos) return false;
        int64_t length = 0;
        if (!accumulate(data.substr(pos, blank - pos), &length)) return false;
        const auto left = static_cast<int64_t>(data.size() - pos);
        const auto head = static_cast<int64_t>(blank - pos + 1);
        // The shortest record after the length and blank: "k=\n".
        if (length > left || length < head + 3) return false;
        const std::string_view record =
            data.substr(blank + 1, static_cast<std::size_t>(length - head));
        if (record.back() != '\n') return false;
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals == record.size() - 1) {
            return false;
        }
        out->push_back(PaxRecord{record.substr(0, equals),
                                 record.substr(equals + 1, record.size() - equals - 2)});
        pos += static_cast<std::size_t>(length);
    }
    return true;
}

bool parse_pax_decimal(std::string_view text, int64_t* out) {
    return accumulate(text, out);
}

bool parse_pax_time(std::string_view text, int64_t* seconds, uint32_t* nanoseconds) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    int64_t whole = 0;
    if (!accumulate(text.substr(0, dot), &whole)) return false;
    uint32_t fraction = 0;
    if (dot != std::string_view::npos) {
        const std::string_view digits = text.substr(dot + 1);
        if (digits.empty()) return false;
        uint32_t scale = 100000000;
        for (const char c : digits) {
            if (!is_digit(c)) return false;
            fraction += static_cast<uint32_t>(c - '0') * scale;
            scale /= 10;
        }
    }
    if (!negative) {
        *seconds = whole;
        *nanoseconds = fraction;
    } else if (fraction == 0) {
        *seconds = -whole;
        *nanoseconds = 0;
    } else {
        *seconds = -whole - 1;
        *nanoseconds = 1000000000 - fraction;
    }
    return true;
}

bool is_sparse_key(std::string_view key) {
    return key.substr(0, 11) == "GNU.sparse.";
}

namespace {

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// bsdtar's base64 values, with or without '=' fill. False on another byte.
bool decode_base64(std::string_view text, std::string* out) {
    out->clear();
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const int digit = base64_digit(c);
        if (digit < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out->push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bsdtar's %-encoded attribute names. False on a '%' without two hex digits.
bool decode_percent(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

constexpr std::string_view SCHILY_XATTR = "SCHILY.xattr.";
constexpr std::string_view LIBARCHIVE_XATTR = "LIBARCHIVE.xattr.";

}  // namespace

void append_pax_record(std::string_view key, std::string_view value, std::string* out) {
    const std::size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
    std::size_t length = body + 1;
    while (std::to_string(length).size() + body != length)
        ++length;
    out->append(std::to_string(length));
    out->push_back(' ');
    out->append(key);
    out->push_back('=');
    out->append(value);
    out->push_back('\n');
}

bool apply_pax_record(const PaxRecord& record, PaxAttributes* attrs) {
    const std::string_view key = record.key;
    const std::string_view value = record.value;
    const bool clear = value.empty();
    if (key.substr(0, SCHILY_XATTR.size()) == SCHILY_XATTR && key.size() > SCHILY_XATTR.size()) {
        attrs->xattrs.emplace_back(std::string(key.substr(SCHILY_XATTR.size())),
                                   std::string(value));
        return true;
    }
    if (key.substr(0, LIBARCHIVE_XATTR.size()) == LIBARCHIVE_XATTR &&
        key.size() > LIBARCHIVE_XATTR.size()) {
        std::string name;
        std::string bytes;
        if (!decode_percent(key.substr(LIBARCHIVE_XATTR.size()), &name) ||
            !decode_base64(value, &bytes)) {
            return false;
        }
        attrs->xattrs.emplace_back(std::move(name), std::move(bytes));
        return true;
    }
    if (key == "SCHILY.acl.access") {
        attrs->acl_access.assign(value);
        return true;
    }
    if (key == "SCHILY.acl.default") {
        attrs->acl_default.assign(value);
        return true;
    }
    if (key == "RHT.security.selinux") {
        attrs->selinux.assign(value);
        return true;
    }
    if (key == "GNU.dumpdir") {
        attrs->has_dumpdir = !clear;
        attrs->dumpdir.assign(value);
        return true;
    }
    if (key == "path") {
        attrs->has_path = !clear;
        attrs->path.assign(value);
    } else if (key == "linkpath") {
        attrs->has_link = !clear;
        attrs->link.assign(value);
    } else if (key == "uname") {
        attrs->has_uname = !clear;
        attrs->uname.assign(value);
    } else if (key == "gname") {
        attrs->has_gname = !clear;
        attrs->gname.assign(value);
    } else if (key == "size") {
        attrs->has_size = !clear;
        return clear || parse_pax_decimal(value, &attrs->size);
    } else if (key == "mtime") {
        attrs->has_mtime = !clear;
        return clear || parse_pax_time(value, &attrs->mtime, &attrs->mtime_nsec);
    } else if (key == "uid") {
        attrs->has_uid = !clear;
        return clear || parse_id(value, &attrs->uid);
    } else if (key == "gid") {
        attrs->has_gid = !clear;
        return clear || parse_id(value, &attrs->gid);
    } else if (is_sparse_key(key)) {
        return apply_sparse_record(key, value, &attrs->sparse);
    }
    return true;
}
