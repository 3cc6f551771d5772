// One archive entry as the program sees it: its attributes, its kind and its names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File-type codes (mode & TYPE_MASK).
inline constexpr uint32_t TYPE_MASK = 0xF000;
inline constexpr uint32_t TYPE_FIFO = 0x1000;
inline constexpr uint32_t TYPE_CHAR_DEVICE = 0x2000;
inline constexpr uint32_t TYPE_BLOCK_DEVICE = 0x3000;
inline constexpr uint32_t TYPE_DIRECTORY = 0x4000;
inline constexpr uint32_t TYPE_REGULAR = 0x8000;
inline constexpr uint32_t TYPE_SYMLINK = 0xA000;
inline constexpr uint32_t TYPE_SOCKET = 0xC000;

/// The file-type code of a mode word.
inline uint32_t file_type(uint32_t mode) {
    return mode & TYPE_MASK;
}

/// Attributes of one entry: filled by the platform's stat when writing, from a header when
/// reading.
struct EntryStat {
    uint32_t mode = 0;        // file-type code and permission bits, 16 bits
    int64_t size = 0;         // size in bytes
    int64_t mtime = 0;        // seconds since 1970-01-01 00:00:00 UTC
    uint32_t mtime_nsec = 0;  // and nanoseconds after them (0 to 999999999)
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t device_major = 0;  // the device a device entry stands for
    uint32_t device_minor = 0;
    // Create mode only: which file this is, to find its other names.
    uint64_t holding_device = 0;  // the device that holds the object
    uint64_t inode = 0;
    uint64_t link_count = 0;
};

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
    std::string uname;  // owner names, empty when the header has none
    std::string gname;
    int64_t data_size = 0;  // bytes of data that follow in the archive (before block fill)
    DataLayout layout = DataLayout::whole;
    std::vector<SparseSegment> sparse_map;  // ascending, apart, inside stat.size
};
