#include "common/compression.h"

#include <cstdint>
#include <cstring>

namespace {

bool begins_with(const unsigned char* bytes, std::size_t count, const unsigned char* magic,
                 std::size_t magic_size) {
    if (count < magic_size) return false;
    for (std::size_t i = 0; i < magic_size; ++i) {
        if (bytes[i] != magic[i]) return false;
    }
    return true;
}

constexpr unsigned char GZIP_MAGIC[] = {0x1f, 0x8b};
constexpr unsigned char XZ_MAGIC[] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr unsigned char LZ4_MAGIC[] = {0x04, 0x22, 0x4D, 0x18};  // a frame, little-endian
constexpr unsigned char LZIP_MAGIC[] = {'L', 'Z', 'I', 'P', 1};  // and version 1
constexpr unsigned char COMPRESS_MAGIC[] = {0x1f, 0x9d};
constexpr unsigned char LZOP_MAGIC[] = {0x89, 'L', 'Z', 'O', 0x00, '\r', '\n', 0x1A, '\n'};
constexpr unsigned char DEFLATE_METHOD = 8;
constexpr unsigned LARGEST_ZLIB_WINDOW = 7;  // 2^(7+8): 32 KiB

// A zlib header: deflate, a window of at most 32 KiB, and the check bits of its second byte.
bool is_zlib(const unsigned char* bytes, std::size_t count) {
    if (count < 2) return false;
    if ((bytes[0] & 0x0F) != DEFLATE_METHOD || (bytes[0] >> 4) > LARGEST_ZLIB_WINDOW) return false;
    return (bytes[0] * 256u + bytes[1]) % 31 == 0;
}

// "BZh" and the block size, '1' to '9' (hundreds of kilobytes).
bool is_bzip2(const unsigned char* bytes, std::size_t count) {
    return count >= 4 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' &&
           bytes[3] <= '9';
}

// A skippable frame: the little-endian magic 0x184D2A50 to 0x184D2A5F.
bool is_zstd_skippable(const unsigned char* bytes, std::size_t count) {
    return count >= 4 && (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D &&
           bytes[3] == 0x18;
}

// An lzma-alone header has no magic: its properties byte (lc, lp, pb: below 9 * 5 * 5), a
// dictionary size that liblzma's encoder writes (2^n or 2^n + 2^(n-1), at least 4 KiB) and
// the uncompressed size, unknown (all ones) or below 256 GiB. That is what the tools that
// write it write, and no tar header begins so.
bool is_lzma_alone(const unsigned char* bytes, std::size_t count) {
    constexpr unsigned LARGEST_PROPERTIES = 9 * 5 * 5 - 1;
    constexpr uint32_t SMALLEST_DICTIONARY = 4096;
    constexpr uint64_t LARGEST_KNOWN_SIZE = uint64_t{1} << 38;
    if (count < COMPRESSION_MAGIC_MAX || bytes[0] > LARGEST_PROPERTIES) return false;
    uint32_t dictionary = 0;
    for (int i = 4; i >= 1; --i)
        dictionary = (dictionary << 8) | bytes[i];
    if (dictionary < SMALLEST_DICTIONARY) return false;
    uint32_t top = dictionary;
    while ((top & (top - 1)) != 0)
        top &= top - 1;  // the highest bit alone
    if (dictionary != top && dictionary != top + top / 2) return false;
    uint64_t size = 0;
    for (int i = 12; i >= 5; --i)
        size = (size << 8) | bytes[i];
    return size == UINT64_MAX || size < LARGEST_KNOWN_SIZE;
}

}  // namespace

Compression detect_compression(const unsigned char* bytes, std::size_t count) {
    if (begins_with(bytes, count, GZIP_MAGIC, sizeof GZIP_MAGIC)) return Compression::gzip;
    if (begins_with(bytes, count, XZ_MAGIC, sizeof XZ_MAGIC)) return Compression::xz;
    if (begins_with(bytes, count, ZSTD_MAGIC, sizeof ZSTD_MAGIC)) return Compression::zstd;
    if (is_zstd_skippable(bytes, count)) return Compression::zstd;
    if (is_bzip2(bytes, count)) return Compression::bzip2;
    if (begins_with(bytes, count, LZ4_MAGIC, sizeof LZ4_MAGIC)) return Compression::lz4;
    if (begins_with(bytes, count, LZIP_MAGIC, sizeof LZIP_MAGIC)) return Compression::lzip;
    if (begins_with(bytes, count, COMPRESS_MAGIC, sizeof COMPRESS_MAGIC)) {
        return Compression::compress;
    }
    if (begins_with(bytes, count, LZOP_MAGIC, sizeof LZOP_MAGIC)) return Compression::lzop;
    if (is_zlib(bytes, count)) return Compression::gzip;
    if (is_lzma_alone(bytes, count)) return Compression::lzma;
    return Compression::none;
}

const char* compression_name(Compression format) {
    switch (format) {
        case Compression::gzip:
            return "gzip";
        case Compression::bzip2:
            return "bzip2";
        case Compression::xz:
            return "xz";
        case Compression::zstd:
            return "zstd";
        case Compression::lz4:
            return "lz4";
        case Compression::lzip:
            return "lzip";
        case Compression::lzma:
            return "lzma";
        case Compression::compress:
            return "compress";
        case Compression::lzop:
            return "lzop";
        case Compression::none:
            break;
    }
    return "none";
}

Compression compression_for_name(const std::string& name) {
    // GNU tar's table: the last suffix decides, whatever comes before it.
    static constexpr struct {
        const char* suffix;
        Compression format;
    } SUFFIXES[] = {
        {".gz", Compression::gzip},      {".tgz", Compression::gzip},
        {".taz", Compression::gzip},     {".bz2", Compression::bzip2},
        {".tbz2", Compression::bzip2},   {".tbz", Compression::bzip2},
        {".tb2", Compression::bzip2},    {".tz2", Compression::bzip2},
        {".xz", Compression::xz},        {".txz", Compression::xz},
        {".zst", Compression::zstd},     {".tzst", Compression::zstd},
        {".zstd", Compression::zstd},    {".lz4", Compression::lz4},
        {".lz", Compression::lzip},      {".lzma", Compression::lzma},
        {".tlz", Compression::lzma},     {".Z", Compression::compress},
        {".taZ", Compression::compress}, {".lzo", Compression::lzop},
    };
    for (const auto& entry : SUFFIXES) {
        const std::size_t n = std::char_traits<char>::length(entry.suffix);
        if (name.size() > n && name.compare(name.size() - n, n, entry.suffix) == 0) {
            return entry.format;
        }
    }
    return Compression::none;
}

CompressProgram compress_program(const std::string& command) {
    static constexpr struct {
        const char* name;
        Compression format;
    } KNOWN[] = {
        {"gzip", Compression::gzip},    {"pigz", Compression::gzip},
        {"bzip2", Compression::bzip2},  {"pbzip2", Compression::bzip2},
        {"lbzip2", Compression::bzip2}, {"xz", Compression::xz},
        {"pixz", Compression::xz},      {"zstd", Compression::zstd},
        {"pzstd", Compression::zstd},   {"lz4", Compression::lz4},
        {"lzip", Compression::lzip},    {"plzip", Compression::lzip},
        {"lzma", Compression::lzma},
    };
    for (const auto& known : KNOWN) {
        if (command == known.name) return CompressProgram{false, known.format};
    }
    return CompressProgram{};
}

const char* foreign_format_name(const unsigned char* bytes, std::size_t count) {
    static constexpr struct {
        const char* magic;
        std::size_t size;
        const char* name;
    } KINDS[] = {
        {"PK\x03\x04", 4, "zip archive"},
        {"PK\x05\x06", 4, "zip archive"},  // an empty one: its end record alone
        {"PK\x07\x08", 4, "zip archive"},  // the first part of a split one
        {"7z\xBC\xAF\x27\x1C", 6, "7z archive"},
        {"Rar!\x1A\x07", 6, "rar archive"},
        {"!<arch>\n", 8, "ar archive (a Debian package?)"},
        {"070707", 6, "cpio archive"},
        {"070701", 6, "cpio archive"},
        {"070702", 6, "cpio archive"},
        {"\xC7\x71", 2, "cpio archive"},  // the old binary format, either byte order
        {"\x71\xC7", 2, "cpio archive"},
        {"\x02\x21\x4C\x18", 4, "lz4 (its legacy format)"},
        {"MSCF\0\0\0\0", 8, "cab archive"},
        {"xar!", 4, "xar archive"},
    };
    for (const auto& kind : KINDS) {
        if (begins_with(bytes, count, reinterpret_cast<const unsigned char*>(kind.magic),
                        kind.size)) {
            return kind.name;
        }
    }
    return nullptr;
}

bool is_iso9660(const unsigned char* bytes, std::size_t count) {
    constexpr char IDENTIFIER[] = "CD001";
    constexpr std::size_t SIZE = sizeof IDENTIFIER - 1;
    return count >= ISO9660_MAGIC_OFFSET + SIZE &&
           std::memcmp(bytes + ISO9660_MAGIC_OFFSET, IDENTIFIER, SIZE) == 0;
}
