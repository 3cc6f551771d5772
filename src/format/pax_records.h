// Pax extended headers: their records ("<length> <key>=<value>\n") and the attributes this
// program takes from them. Pure code over the header's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/entry.h"

/// The most data bytes an extended header (and all that is pending for one entry, or held
/// as global values) may have.
inline constexpr int64_t PAX_HEADER_MAX = 1 << 20;

/// One record: views into the header's data.
struct PaxRecord {
    std::string_view key;
    std::string_view value;
};

/// Splits `data`, the whole data of an extended header, into its records in order. NUL bytes
/// after the last record are fill. Returns false when a record is damaged: its length is not
/// decimal digits followed by a blank, runs past the data or is shorter than its own text,
/// the key is empty or has no '=' after it, or the record's last byte is not a line end.
bool split_pax_records(std::string_view data, std::vector<PaxRecord>* out);

/// Reads a non-negative decimal number that fits in 64 bits. Returns false otherwise.
bool parse_pax_decimal(std::string_view text, int64_t* out);

/// Reads a time: optional '-', decimal seconds, optionally '.' and at least one digit of a
/// fraction (digits beyond nanoseconds are dropped). A negative time with a fraction is
/// that far before the second: "-1.25" is -2 s and 750000000 ns. Returns false otherwise.
bool parse_pax_time(std::string_view text, int64_t* seconds, uint32_t* nanoseconds);

/// What the records of the GNU sparse-file keys say.
struct PaxSparse {
    bool has_major = false;  // GNU.sparse.major / minor: the format's version (1.0: map in data)
    int64_t major = 0;
    bool has_minor = false;
    int64_t minor = 0;
    bool has_real_size = false;  // GNU.sparse.size or GNU.sparse.realsize
    int64_t real_size = 0;
    bool has_count = false;  // GNU.sparse.numblocks
    int64_t count = 0;
    bool has_name = false;  // GNU.sparse.name: the file's name
    std::string name;
    bool has_map = false;  // GNU.sparse.map (0.1) or offset/numbytes records (0.0)
    bool offset_pending = false;
    int64_t pending_offset = 0;
    std::vector<SparseSegment> map;
};

/// The attributes an entry takes from extended headers; each `has_` says whether one gave it.
struct PaxAttributes {
    bool has_path = false;
    std::string path;
    bool has_link = false;
    std::string link;
    bool has_uname = false;
    std::string uname;
    bool has_gname = false;
    std::string gname;
    bool has_size = false;
    int64_t size = 0;
    bool has_mtime = false;
    int64_t mtime = 0;
    uint32_t mtime_nsec = 0;
    bool has_uid = false;
    uint32_t uid = 0;
    bool has_gid = false;
    uint32_t gid = 0;
    PaxSparse sparse;
    // Extended attributes: SCHILY.xattr.NAME (the value as it is) and LIBARCHIVE.xattr.NAME
    // (the name %-encoded, the value in base64), in the order of their records.
    std::vector<std::pair<std::string, std::string>> xattrs;
    // POSIX ACLs (SCHILY.acl.access, SCHILY.acl.default) and the SELinux label
    // (RHT.security.selinux), as their records hold them.
    std::string acl_access;
    std::string acl_default;
    std::string selinux;
    // Incremental dumps: GNU.dumpdir, a directory's names (see format/dumpdir.h).
    bool has_dumpdir = false;
    std::string dumpdir;
};

/// Appends the record "LENGTH KEY=VALUE\n" to `out`, its length counting itself.
void append_pax_record(std::string_view key, std::string_view value, std::string* out);

/// Applies one record to `attrs`: path, linkpath, size, mtime, uid, gid, uname, gname and
/// the GNU.sparse keys set their attribute, or with an empty value take it away again (the
/// header's own field counts); every other key is ignored. Returns false when the value of
/// a key it takes is not what the key needs (a number that is not one, an odd sparse map, a
/// length without its offset).
bool apply_pax_record(const PaxRecord& record, PaxAttributes* attrs);

/// Whether `key` is one of the GNU sparse-file keys, which describe one entry only.
bool is_sparse_key(std::string_view key);
