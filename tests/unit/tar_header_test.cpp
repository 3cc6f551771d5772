#include "format/tar_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string field_text(const char* field, std::size_t width) {
    return std::string(field, width);
}

struct DecodeCase {
    const char* bytes;
    std::size_t width;
    int64_t expected;
};

class DecodeNumber : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeNumber, Decodes) {
    const DecodeCase& c = GetParam();
    char field[16] = {};
    std::memcpy(field, c.bytes, c.width);
    EXPECT_EQ(decode_number(field, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeNumber,
    testing::Values(
        DecodeCase{"0000644\0", 8, 0644},             // usual mode
        DecodeCase{"   644 \0", 8, 0644},             // leading blanks, blank end
        DecodeCase{"\t\n644\0\0\0", 8, 0644},         // any white space is skipped
        DecodeCase{"\0\0\0\0\0\0\0\0", 8, 0},         // empty field
        DecodeCase{"00000000145\0", 12, 101},         // long-name size
        DecodeCase{"0000644x777\0", 12, 0644},        // stops at a non-octal byte
        DecodeCase{"0000649\0", 8, 064},              // 9 is not octal
        DecodeCase{"77777777777\0", 12, 8589934591},  // largest 11-digit value
        DecodeCase{"777777777777", 12, 68719476735},  // no terminator: field end
        // GNU base-256: 0x80 then the value big-endian.
        DecodeCase{"\x80\0\0\0\0\0\0\x02\0\0\0\0", 12, 8589934592},
        DecodeCase{"\x80\0\0\0\0\0\0\0\0\0\0\x01", 12, 1}, DecodeCase{"\x80\0\0\0\0\0\0\x01", 8, 1},
        // 0xFF: negative in two's complement.
        DecodeCase{"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12, -1},
        DecodeCase{"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00", 12, -256},
        // Values beyond 64 bits saturate.
        DecodeCase{"\x80\x01\0\0\0\0\0\0\0\0\0\0", 12, std::numeric_limits<int64_t>::max()},
        DecodeCase{"\xff\x00\0\0\0\0\0\0\0\0\0\0", 12, std::numeric_limits<int64_t>::min()}));

TEST(DecodeNumber, HugeOctalSaturates) {
    const char field[] = "777777777777777777777777";  // 72 bits of ones
    EXPECT_EQ(decode_number(field, 24), std::numeric_limits<int64_t>::max());
}

struct ModeCase {
    const char* bytes;
    bool plausible;
};

class ModePlausibility : public testing::TestWithParam<ModeCase> {};

TEST_P(ModePlausibility, Judges) {
    char field[8];
    std::memcpy(field, GetParam().bytes, 8);
    EXPECT_EQ(mode_is_plausible(field), GetParam().plausible) << GetParam().bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ModePlausibility,
    testing::Values(ModeCase{"0000644\0", true}, ModeCase{"   644 \0", true},
                    ModeCase{"0000644x", true},           // the eighth byte is not looked at
                    ModeCase{"       \0", true},          // blanks only
                    ModeCase{"000644\0\0", true},         // digits, then NULs
                    ModeCase{"6\0\0\0\0\0\0\0", true},    // one digit, then NULs
                    ModeCase{"  644\0\0\0", true},        // blanks, digits, NULs
                    ModeCase{"\0\0\0\0\0\0\0\0", false},  // a NUL before any digit
                    ModeCase{"  \0\0\0\0\0\0", false},    // blanks, then NUL
                    ModeCase{"00\0"
                             "644\0\0",
                             false},  // digits after a NUL
                    ModeCase{"0000648\0", false}, ModeCase{"abcdefg\0", false},
                    ModeCase{"\x80\0\0\0\0\0\x01\xa4", false}));

TEST(EncodeOctal, PadsWithZerosAndTerminates) {
    char field[12];
    std::memset(field, 'x', sizeof field);
    ASSERT_TRUE(encode_octal(field, 7, 0644));
    EXPECT_EQ(field_text(field, 8), std::string("0000644\0", 8));
    ASSERT_TRUE(encode_octal(field, 11, 101));
    EXPECT_EQ(field_text(field, 12), std::string("00000000145\0", 12));
    EXPECT_FALSE(encode_octal(field, 2, 0100));
}

struct EncodeCase {
    std::size_t width;
    int64_t value;
    std::string expected;
};

class EncodeNumber : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeNumber, EncodesAndDecodesBack) {
    const EncodeCase& c = GetParam();
    char field[12];
    std::memset(field, 'x', sizeof field);
    encode_number(field, c.width, c.value);
    EXPECT_EQ(field_text(field, c.width), c.expected);
    EXPECT_EQ(decode_number(field, c.width), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EncodeNumber,
    testing::Values(
        EncodeCase{8, 0, std::string("0000000\0", 8)},
        EncodeCase{8, 2097151, std::string("7777777\0", 8)},  // largest octal in 8 bytes
        EncodeCase{8, 2097152, std::string("\x80\0\0\0\0\x20\0\0", 8)},
        EncodeCase{12, 8589934591, std::string("77777777777\0", 12)},
        EncodeCase{12, 8589934592, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
        EncodeCase{12, 9663676416, std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12)},  // 9 GiB
        EncodeCase{12, -1, std::string(12, '\xff')},
        EncodeCase{12, -86400, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xae\x80", 12)},
        EncodeCase{8, 4294967295, std::string("\x80\0\0\0\xff\xff\xff\xff", 8)}));

TEST(EncodeOctalMinimal, UsesOnlyTheDigitsNeeded) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    encode_octal_minimal(field, 8, 0);
    EXPECT_EQ(field_text(field, 2), std::string("0\0", 2));
    encode_octal_minimal(field, 8, 255);
    EXPECT_EQ(field_text(field, 4), std::string("377\0", 4));
}

TEST(EncodeDecimal, WritesDigitsWithoutLeadingZeros) {
    char field[32];
    encode_decimal(field, sizeof field, 0);
    EXPECT_STREQ(field, "0");
    encode_decimal(field, sizeof field, 1000);
    EXPECT_STREQ(field, "1000");
    encode_decimal(field, sizeof field, 4294967295u);
    EXPECT_STREQ(field, "4294967295");
}

TEST(Checksum, CountsChksumAsBlanks) {
    TarHeader h;
    std::memset(&h, 0, sizeof h);
    EXPECT_EQ(header_checksum(&h), 8u * ' ');
    std::memset(h.chksum, 'z', sizeof h.chksum);  // what is in chksum does not count
    EXPECT_EQ(header_checksum(&h), 8u * ' ');
    h.name[0] = static_cast<char>(0xE9);  // a byte above 127 counts as unsigned
    EXPECT_EQ(header_checksum(&h), 8u * ' ' + 233u);
}

TEST(Checksum, SetWritesSixDigitsNulBlank) {
    TarHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.name, "a", 1);
    set_checksum(&h);
    // 256 for the eight blanks, 97 for 'a': 353 = 0541.
    EXPECT_EQ(field_text(h.chksum, 8), std::string("000541\0 ", 8));
    EXPECT_EQ(header_checksum(&h), 353u);
}

TEST(Checksum, LargestSumFitsSixDigits) {
    TarHeader h;
    std::memset(&h, 0xFF, sizeof h);
    set_checksum(&h);
    EXPECT_EQ(header_checksum(&h), 504u * 255u + 8u * ' ');
    EXPECT_EQ(decode_number(h.chksum, 8), 504 * 255 + 8 * ' ');
}

// A block whose bytes sum, signed, to what the chksum field decodes to; `field` is the chksum.
struct ChecksumCase {
    const char* field;  // 8 bytes
    bool matches;
};

TEST(Checksum, MatchesOnlyADigitField) {
    const ChecksumCase cases[] = {
        {"000541\0 ", true},          // what set_checksum writes for a block holding "a"
        {"   541\0 ", true},          // leading blanks
        {"541\0\0\0\0\0", true},      // digits then NUL
        {"\0\0\0\0\0\0\0\0", false},  // no digit: no checksum, whatever the bytes sum to
        {"        ", false},         {"zzzzzzzz", false},
    };
    for (const ChecksumCase& c : cases) {
        TarHeader h;
        std::memset(&h, 0, sizeof h);
        std::memcpy(h.name, "a", 1);
        std::memcpy(h.chksum, c.field, 8);
        EXPECT_EQ(checksum_matches(&h), c.matches) << std::string(c.field, 8);
    }
    // Bytes that sum, signed, to 0 as a garbage field decodes: a gzip stream's first block
    // once passed as a header this way.
    TarHeader h;
    std::memset(&h, 0, sizeof h);
    std::memset(h.chksum, 'y', sizeof h.chksum);
    h.name[0] = static_cast<char>(-128);
    h.name[1] = static_cast<char>(-128);
    EXPECT_FALSE(checksum_matches(&h));
}

TEST(RoundUpToBlock, RoundsUp) {
    EXPECT_EQ(round_up_to_block(0), 0u);
    EXPECT_EQ(round_up_to_block(-5), 0u);
    EXPECT_EQ(round_up_to_block(1), 512u);
    EXPECT_EQ(round_up_to_block(512), 512u);
    EXPECT_EQ(round_up_to_block(1025), 1536u);
    EXPECT_EQ(round_up_to_block(std::numeric_limits<int64_t>::max()),
              static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1);
}

TEST(Magic, OnlyFiveBytesCompared) {
    TarHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "ustar\0", 6);  // POSIX
    EXPECT_TRUE(magic_is_ustar(&h));
    std::memcpy(h.magic, GNU_MAGIC, 6);  // old GNU
    EXPECT_TRUE(magic_is_ustar(&h));
    std::memcpy(h.magic, "ustaR", 5);
    EXPECT_FALSE(magic_is_ustar(&h));
}

}  // namespace
