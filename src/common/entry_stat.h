// The attribute record of one entry, and the file-type codes shared by the whole program.
#pragma once

#include <cstdint>

// File-type codes (st_mode & TYPE_MASK).
inline constexpr uint32_t TYPE_MASK = 0xF000;
inline constexpr uint32_t TYPE_FIFO = 0x1000;
inline constexpr uint32_t TYPE_CHAR_DEVICE = 0x2000;
inline constexpr uint32_t TYPE_BLOCK_DEVICE = 0x3000;
inline constexpr uint32_t TYPE_DIRECTORY = 0x4000;
inline constexpr uint32_t TYPE_REGULAR = 0x8000;
inline constexpr uint32_t TYPE_SYMLINK = 0xA000;
inline constexpr uint32_t TYPE_SOCKET = 0xC000;

/// Attributes of one entry: filled by the platform's stat when writing, from a header when reading.
struct EntryStat {
    uint32_t st_dev;    // holding device; for a device entry: major in bits 8-15, minor in 0-7
    uint64_t st_ino;    // inode number; with st_dev, identifies a file
    uint16_t st_mode;   // file-type code and permission bits
    uint64_t st_nlink;  // link count
    uint32_t st_uid;
    uint32_t st_gid;
    int64_t st_size;          // size in bytes
    int64_t st_mtime;         // seconds since 1970-01-01 00:00:00 UTC
    uint64_t st_rdev;         // not used by the program
    int64_t st_atime;         // not used by the program
    int64_t st_ctime;         // not used by the program
    uint64_t st_holding_dev;  // the device that holds the object, also for a device entry
};

/// The file-type code of a mode word.
inline uint32_t file_type(uint32_t mode) {
    return mode & TYPE_MASK;
}
