// The records of a zip archive: local headers, central directory headers, the end records
// (zip64 too) and the extra fields this program reads. Pure codecs over byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034b50;       // "PK\3\4"
inline constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014b50;     // "PK\1\2"
inline constexpr uint32_t ZIP_END_SIGNATURE = 0x06054b50;         // "PK\5\6"
inline constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064b50;       // "PK\6\6"
inline constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;   // "PK\6\7"
inline constexpr uint32_t ZIP_DESCRIPTOR_SIGNATURE = 0x08074b50;  // "PK\7\8"
inline constexpr std::size_t ZIP_LOCAL_SIZE = 30;    // the fixed part of a local header
inline constexpr std::size_t ZIP_CENTRAL_SIZE = 46;  // of a central directory header
inline constexpr std::size_t ZIP_END_SIZE = 22;      // of the end record
inline constexpr std::size_t ZIP64_END_SIZE = 56;
inline constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;

inline constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008;  // sizes and CRC after the data
inline constexpr uint16_t ZIP_FLAG_UTF8 = 0x0800;        // the name is UTF-8
inline constexpr uint16_t ZIP_METHOD_STORED = 0;
inline constexpr uint16_t ZIP_METHOD_DEFLATE = 8;

/// The little-endian number of `size` bytes at `p`.
uint64_t zip_number(const unsigned char* p, std::size_t size);

/// What a local or central header says of one member.
struct ZipMember {
    std::string name;
    uint16_t made_by = 0;  // the central header's "version made by" (its high byte: the system)
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t local_offset = 0;  // where its local header begins (central headers only)
    uint32_t external = 0;      // external attributes (central headers only)
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    bool has_unix_time = false;  // the extended-timestamp field gave a modification time
    int64_t unix_time = 0;
    bool has_owner = false;  // the Unix owner field ("ux") gave the ids
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool zip64 = false;           // a zip64 field gave sizes (data descriptors have 8-byte sizes)
    std::size_t header_size = 0;  // the whole header's size: fixed part, name, extra (, comment)
};

/// Reads the local header at `p` (`available` bytes there, at least ZIP_LOCAL_SIZE) into
/// `member`. Returns false when it is no local header or its name and extra are not all in
/// `available`; then member->header_size says how much it needs (0: not a header).
bool parse_zip_local(const unsigned char* p, std::size_t available, ZipMember* member);

/// Reads the central directory header at `p` the same way.
bool parse_zip_central(const unsigned char* p, std::size_t available, ZipMember* member);

/// Where the central directory lies and how many headers it has.
struct ZipDirectory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t count = 0;
};

/// Finds the end record in `tail`, the last `tail_size` bytes of an archive of
/// `archive_size` bytes (the record and its comment, up to 64 KiB, lie there). Returns its
/// position in `tail`, or -1 when there is none.
int64_t find_zip_end(const unsigned char* tail, std::size_t tail_size);

/// Reads the end record at `p` (ZIP_END_SIZE bytes). Returns false when a zip64 end record
/// must give the numbers instead (a field holds all ones).
bool parse_zip_end(const unsigned char* p, ZipDirectory* directory);

/// Reads the zip64 locator at `p` (ZIP64_LOCATOR_SIZE bytes): where the zip64 end record is.
/// Returns false when it is no locator.
bool parse_zip64_locator(const unsigned char* p, uint64_t* end_offset);

/// Reads the zip64 end record at `p` (ZIP64_END_SIZE bytes). Returns false when it is none.
bool parse_zip64_end(const unsigned char* p, ZipDirectory* directory);

/// The modification time of `member`: its extended-timestamp field's, else its DOS time
/// and date read as local time.
int64_t zip_member_time(const ZipMember& member);

/// The mode word of `member`: the Unix mode of its external attributes where a Unix system
/// made it and they hold one, else a directory's (name ending in '/') 0755 or a file's 0644
/// (0444 where DOS marks it read-only).
uint32_t zip_member_mode(const ZipMember& member);

/// The name of compression method `method` ("deflate64", "bzip2", "lzma", ...).
const char* zip_method_name(uint16_t method);
