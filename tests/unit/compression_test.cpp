#include "common/compression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MagicCase {
    const char* name;
    std::string bytes;
    Compression expected;
};

class DetectCompression : public ::testing::TestWithParam<MagicCase> {};

TEST_P(DetectCompression, TellsTheFormatByItsFirstBytes) {
    const std::string& bytes = GetParam().bytes;
    EXPECT_EQ(
        detect_compression(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Magic, DetectCompression,
    ::testing::Values(
        MagicCase{"gzip", std::string("\x1f\x8b\x08\x00", 4), Compression::gzip},
        MagicCase{"zlib_default", std::string("\x78\x9c", 2), Compression::gzip},
        MagicCase{"zlib_small_window", std::string("\x08\x1d", 2), Compression::gzip},
        // Window 2^16 is more than deflate allows; the check bits are right.
        MagicCase{"zlib_window_too_large", std::string("\x88\x98", 2), Compression::none},
        MagicCase{"zlib_bad_check_bits", std::string("\x78\x9d", 2), Compression::none},
        MagicCase{"zlib_not_deflate", std::string("\x79\x9c", 2), Compression::none},
        MagicCase{"bzip2", "BZh91AY&SY", Compression::bzip2},
        MagicCase{"bzip2_level_1", "BZh1", Compression::bzip2},
        MagicCase{"bzip2_bad_level", "BZh0", Compression::none},
        MagicCase{"bzip2_cut", "BZh", Compression::none},
        MagicCase{"xz",
                  std::string("\xFD"
                              "7zXZ\0\0\x04",
                              8),
                  Compression::xz},
        MagicCase{"xz_cut",
                  std::string("\xFD"
                              "7zXZ",
                              5),
                  Compression::none},
        MagicCase{"zstd", std::string("\x28\xB5\x2F\xFD\x20", 5), Compression::zstd},
        MagicCase{"zstd_skippable_first", std::string("\x50\x2A\x4D\x18", 4), Compression::zstd},
        MagicCase{"zstd_skippable_last", std::string("\x5F\x2A\x4D\x18", 4), Compression::zstd},
        MagicCase{"not_skippable", std::string("\x60\x2A\x4D\x18", 4), Compression::none},
        MagicCase{"tar", std::string("dir/file\0\0\0\0", 12), Compression::none},
        MagicCase{"gzip_cut", std::string("\x1f", 1), Compression::none},
        MagicCase{"lz4", std::string("\x04\x22\x4D\x18\x64", 5), Compression::lz4},
        MagicCase{"lzip", std::string("LZIP\x01\x0c", 6), Compression::lzip},
        MagicCase{"lzip_unknown_version", std::string("LZIP\x02\x0c", 6), Compression::none},
        MagicCase{"compress", std::string("\x1f\x9d\x90", 3), Compression::compress},
        MagicCase{"lzop", std::string("\x89LZO\0\r\n\x1a\n", 9), Compression::lzop},
        // lzma-alone: properties, dictionary size (8 MiB; 12 MiB is 2^23 + 2^22), size.
        MagicCase{"lzma_size_unknown",
                  std::string("\x5d\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff", 13),
                  Compression::lzma},
        MagicCase{"lzma_size_known", std::string("\x5d\x00\x00\xc0\x00\x10\x27\0\0\0\0\0\0", 13),
                  Compression::lzma},
        MagicCase{"lzma_odd_dictionary",
                  std::string("\x5d\x00\x00\x90\x00\xff\xff\xff\xff\xff\xff\xff\xff", 13),
                  Compression::none},
        MagicCase{"lzma_bad_properties",
                  std::string("\xe1\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff", 13),
                  Compression::none},
        MagicCase{"lzma_huge_size", std::string("\x5d\x00\x00\x80\x00\0\0\0\0\0\x01\0\0", 13),
                  Compression::none},
        MagicCase{"lzma_cut", std::string("\x5d\x00\x00\x80\x00\xff", 6), Compression::none},
        MagicCase{"empty", "", Compression::none}),
    [](const ::testing::TestParamInfo<MagicCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(CompressionName, NamesEveryFormat) {
    EXPECT_STREQ(compression_name(Compression::none), "none");
    EXPECT_STREQ(compression_name(Compression::gzip), "gzip");
    EXPECT_STREQ(compression_name(Compression::bzip2), "bzip2");
    EXPECT_STREQ(compression_name(Compression::xz), "xz");
    EXPECT_STREQ(compression_name(Compression::zstd), "zstd");
    EXPECT_STREQ(compression_name(Compression::lz4), "lz4");
    EXPECT_STREQ(compression_name(Compression::lzip), "lzip");
    EXPECT_STREQ(compression_name(Compression::lzma), "lzma");
    EXPECT_STREQ(compression_name(Compression::compress), "compress");
    EXPECT_STREQ(compression_name(Compression::lzop), "lzop");
}

TEST(CompressionForName, TheLastSuffixDecidesAsInGnuTar) {
    const struct {
        const char* name;
        Compression expected;
    } cases[] = {
        {"a.tar.gz", Compression::gzip},     {"a.gz", Compression::gzip},
        {"a.taz", Compression::gzip},        {"a.tbz", Compression::bzip2},
        {"a.tz2", Compression::bzip2},       {"a.tb2", Compression::bzip2},
        {"a.tar.zstd", Compression::zstd},   {"a.tar.lz4", Compression::lz4},
        {"a.tar.lz", Compression::lzip},     {"a.tlz", Compression::lzma},
        {"a.tar.lzma", Compression::lzma},   {"a.tar.Z", Compression::compress},
        {"a.taZ", Compression::compress},    {"a.tar.lzo", Compression::lzop},
        {"a.tar", Compression::none},        {"a.tar.z", Compression::none},
        {"a.tar.gz.bak", Compression::none}, {".gz", Compression::none},
        {"a.tar.GZ", Compression::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compression_for_name(c.name), c.expected) << c.name;
}

TEST(ForeignFormatName, NamesWhatIsNoTar) {
    const struct {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"PK\x03\x04", "zip archive"},
        {"PK\x05\x06", "zip archive"},
        {"7z\xbc\xaf\x27\x1c", "7z archive"},
        {"Rar!\x1a\x07", "rar archive"},
        {"!<arch>\ndebian-binary", "ar archive (a Debian package?)"},
        {"070701", "cpio archive"},
        {"\xc7\x71", "cpio archive"},
        {"xar!", "xar archive"},
        {"dir/file", nullptr},
        {"PK\x03", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const char* name = foreign_format_name(
            reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        if (c.expected == nullptr) {
            EXPECT_EQ(name, nullptr) << c.bytes;
        } else {
            EXPECT_STREQ(name, c.expected) << c.bytes;
        }
    }
}

TEST(IsIso9660, LooksAfterTheSystemArea) {
    std::string image(ISO9660_MAGIC_OFFSET + 5, '\0');
    EXPECT_FALSE(is_iso9660(reinterpret_cast<const unsigned char*>(image.data()), image.size()));
    image.replace(ISO9660_MAGIC_OFFSET, 5, "CD001");
    EXPECT_TRUE(is_iso9660(reinterpret_cast<const unsigned char*>(image.data()), image.size()));
    EXPECT_FALSE(
        is_iso9660(reinterpret_cast<const unsigned char*>(image.data()), image.size() - 1));
}

}  // namespace
