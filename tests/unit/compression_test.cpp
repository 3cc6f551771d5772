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
}

}  // namespace
