// One archive entry as the program sees it: its attributes, its kind and its names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_stat.h"

/// One stretch of data in a sparse file; the bytes between stretches are holes (zeros).
struct SparseSegment {
    int64_t offset = 0;
    int64_t length = 0;
};

/// How an entry's data makes its file.
enum class DataLayout {
    whole,        // the data is the file
    sparse,       // the data is the stretches of `sparse_map`, one after another
    unsupported,  // a sparse layout this program does not know: the data is not the file
};

/// One entry of an archive being read, after its long-name and extended records: what the
/// listing prints and extraction makes.
struct Entry {
    EntryStat stat;     // stat.size: the file's size (a sparse file's real size)
    char typeflag = 0;  // the header's typeflag
    std::string path;   // the whole name, as archived
    std::string link;   // the link target (symbolic or hard link), as archived
    // The names a listing shows instead of `path` and `link` when listed_path is not empty:
    // the archive's own, where transforms changed them for extraction.
    std::string listed_path;
    std::string listed_link;
    std::string uname;  // owner names, empty when the header has none
    std::string gname;
    int64_t data_size = 0;  // bytes of data that follow in the archive (before block fill)
    // The block its headers begin at in the archive (a long-name record's, else the header
    // block's own), or -1 where not known: -R lists it.
    int64_t header_block = -1;
    DataLayout layout = DataLayout::whole;
    std::vector<SparseSegment> sparse_map;  // ascending, apart, inside stat.size
    // Extended attributes (name, value) from SCHILY.xattr and LIBARCHIVE.xattr records.
    std::vector<std::pair<std::string, std::string>> xattrs;
    // POSIX ACLs in their text form (SCHILY.acl.access, SCHILY.acl.default; empty: none) and
    // the SELinux label (RHT.security.selinux).
    std::string acl_access;
    std::string acl_default;
    std::string selinux;
    // Incremental dumps: a directory's names from a GNU.dumpdir record (a 'D' entry has
    // them as its data instead).
    bool has_dumpdir = false;
    std::string dumpdir;
};
