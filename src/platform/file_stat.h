// The attributes of a file as the platform's stat gives them, and the codes of its kinds.
#pragma once

#include <cstdint>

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
    int64_t ctime = 0;        // the last change of its attributes (seconds), create mode only
    uint32_t ctime_nsec = 0;  // and nanoseconds after them
    int64_t blocks = -1;      // 512-byte blocks it takes on disk (-1: not known), create mode only
};
