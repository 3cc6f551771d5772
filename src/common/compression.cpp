#include "common/compression.h"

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

}  // namespace

Compression detect_compression(const unsigned char* bytes, std::size_t count) {
    if (begins_with(bytes, count, GZIP_MAGIC, sizeof GZIP_MAGIC)) return Compression::gzip;
    if (begins_with(bytes, count, XZ_MAGIC, sizeof XZ_MAGIC)) return Compression::xz;
    if (begins_with(bytes, count, ZSTD_MAGIC, sizeof ZSTD_MAGIC)) return Compression::zstd;
    if (is_zstd_skippable(bytes, count)) return Compression::zstd;
    if (is_bzip2(bytes, count)) return Compression::bzip2;
    if (is_zlib(bytes, count)) return Compression::gzip;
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
        case Compression::none:
            break;
    }
    return "none";
}

Compression compression_for_name(const std::string& name) {
    static constexpr struct {
        const char* suffix;
        Compression format;
    } SUFFIXES[] = {
        {".tar.gz", Compression::gzip},  {".tgz", Compression::gzip},
        {".taz", Compression::gzip},     {".tar.bz2", Compression::bzip2},
        {".tbz2", Compression::bzip2},   {".tbz", Compression::bzip2},
        {".tar.xz", Compression::xz},    {".txz", Compression::xz},
        {".tar.zst", Compression::zstd}, {".tzst", Compression::zstd},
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
        {"pzstd", Compression::zstd},
    };
    for (const auto& known : KNOWN) {
        if (command == known.name) return CompressProgram{false, known.format};
    }
    return CompressProgram{};
}
