/*
 * Checks the bytes written for an archive member, from the name it is stored under to the finished
 * header. archived_name() shortens a path against a directory prefix; fill_header() writes the
 * common fields from an EntryStat, and fill_device_fields() is then applied on top of that.
 * fill_long_record() makes a header, checksum included, whose size is the length of a text.
 * field() compares whole fixed-width fields, so bytes after a terminator count too.
 */
#include "format/header_encode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

struct NameCase {
    const char* path;
    const char* prefix;
    const char* expected;
};

// googletest finds this by argument-dependent lookup and uses it to show the row in its output;
// without it the struct would appear as raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.path << " less " << c.prefix;
}

class ArchivedName : public testing::TestWithParam<NameCase> {};

TEST_P(ArchivedName, StripsThePrefixAndOneSeparator) {
    const NameCase& c = GetParam();
    const int length = static_cast<int>(std::strlen(c.prefix));
    EXPECT_STREQ(archived_name(c.path, c.prefix, length), c.expected);
}

// "/w/x/sub/a" less "/w/x" is "/sub/a", and then one separator goes. With the prefix "/", "//etc"
// loses the prefix and one more separator, while "/etc/a" has only the prefix to lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchivedName,
    testing::Values(NameCase{"/w/x/a", "/w/x", "a"}, NameCase{"/w/x/sub/a", "/w/x", "sub/a"},
                    // The prefix ends at a separator: "/w/x" is no prefix of "/w/xyz".
                    NameCase{"/w/xyz/a", "/w/x", "/w/xyz/a"}, NameCase{"/etc/a", "/", "etc/a"},
                    // Only one separator goes.
                    NameCase{"/w/x//a", "/w/x", "/a"},
                    // '\' is part of a name on this platform.
                    NameCase{"/w/x/\\a", "/w/x", "\\a"}, NameCase{"rel/a", "/w/x", "rel/a"},
                    NameCase{"/w/y/a", "/w/x", "/w/y/a"}, NameCase{"/w", "/w/x", "/w"},
                    // Nothing left: the whole path, never an empty name.
                    NameCase{"/w/x", "/w/x", "/w/x"}, NameCase{"/w/x/", "/w/x", "/w/x/"},
                    // The root directory as the working directory.
                    NameCase{"//etc", "/", "etc"}, NameCase{"/etc/a", "/", "etc/a"},
                    NameCase{"/w/x/a", "", "/w/x/a"}));

// In octal the uid is 1750, the gid 144 and the size 1001, the digits the tests look for. The
// braces zero the device numbers, which some tests fill in later.
EntryStat regular_file() {
    EntryStat s{};
    s.mode = 0x81A4;  // regular, 0644
    s.uid = 1000;
    s.gid = 100;
    s.size = 513;
    s.mtime = 1142328413;
    s.link_count = 1;
    return s;
}

// Takes width bytes whatever they hold, since a full field has no NUL. A width larger than one
// field reads on into the fields that follow it in the header.
std::string field(const char* f, std::size_t width) {
    return std::string(f, width);
}

TEST(FillHeader, RegularFile) {
    TarHeader h;
    // Junk in each byte shows that fill_header() clears unused space itself and does not rely on a
    // zeroed header.
    std::memset(&h, 'X', sizeof h);
    const EntryStat s = regular_file();
    fill_header(&h, &s, "dir/file.txt");
    EXPECT_EQ(field(h.name, 100), std::string("dir/file.txt") + std::string(88, '\0'));
    EXPECT_EQ(field(h.mode, 8), std::string("0000644\0", 8));
    EXPECT_EQ(field(h.uid, 8), std::string("0001750\0", 8));
    EXPECT_EQ(field(h.gid, 8), std::string("0000144\0", 8));
    EXPECT_EQ(field(h.size, 12), std::string("00000001001\0", 12));
    EXPECT_EQ(field(h.mtime, 12), std::string("10405506135\0", 12));
    EXPECT_EQ(h.typeflag, '0');
    // Two blanks and a NUL after "ustar" are the GNU form; POSIX has a NUL and "00" there.
    EXPECT_EQ(field(h.magic, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(field(h.uname, 32), std::string("1000") + std::string(28, '\0'));
    EXPECT_EQ(field(h.gname, 32), std::string("100") + std::string(29, '\0'));
    EXPECT_EQ(field(h.linkname, 100), std::string(100, '\0'));
    // 8 + 8 + 155 + 12 = 183 bytes run from devmajor to the end of the 512-byte header, prefix
    // included.
    EXPECT_EQ(field(h.devmajor, 8 + 8 + 155 + 12), std::string(183, '\0'));
}

struct TypeCase {
    uint32_t mode;
    char typeflag;
    const char* mode_field;
};

void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << "mode " << std::hex << c.mode;
}

class FillHeaderType : public testing::TestWithParam<TypeCase> {};

TEST_P(FillHeaderType, TypeflagModeAndNoSizeWithoutData) {
    const TypeCase& c = GetParam();
    EntryStat s = regular_file();
    s.mode = c.mode;
    TarHeader h;
    fill_header(&h, &s, "x");
    EXPECT_EQ(h.typeflag, c.typeflag);
    EXPECT_EQ(field(h.mode, 8), std::string(c.mode_field, 8));
    // Of these types only '0' has data behind its header, so the 513 bytes (octal 1001) are
    // recorded for it and zero for the rest.
    const char* size = c.typeflag == '0' ? "00000001001" : "00000000000";
    EXPECT_EQ(field(h.size, 12), std::string(size, 12));
}

// 0x89ED is 0x8000 with 04755: the set-uid bit survives while the type bit goes. 0xA1FF less
// 0x8000 is 0x21FF, octal 20777.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillHeaderType,
    testing::Values(TypeCase{0x81A4, '0', "0000644\0"}, TypeCase{0x89ED, '0', "0004755\0"},
                    TypeCase{0x41FF, '5', "0040777\0"}, TypeCase{0x21A4, '3', "0020644\0"},
                    TypeCase{0x31A4, '4', "0030644\0"}, TypeCase{0x11B6, '6', "0010666\0"},
                    // Only the regular-file bit 0x8000 is cleared: a link keeps 0x2000.
                    TypeCase{0xA1FF, '2', "0020777\0"},
                    // No type recorded: typeflag NUL and no data.
                    TypeCase{0x01A4, '\0', "0000644\0"}));

// Seven octal digits end at 2097151 and eleven at 8589934591. Larger values get 0x80 in the first
// byte and a big-endian number behind it: 3000000 is 0x2dc6c0. A negative time fills the field in
// two's complement, so -2 is eleven 0xff bytes and 0xfe. The uname and gname texts stay decimal.
TEST(FillHeader, NumbersBeyondOctalUseBase256) {
    EntryStat s = regular_file();
    s.uid = 3000000;
    s.gid = 4294967295u;
    s.size = int64_t{9} << 30;
    s.mtime = -2;
    TarHeader h;
    fill_header(&h, &s, "x");
    EXPECT_EQ(field(h.uid, 8), std::string("\x80\x00\x00\x00\x00\x2d\xc6\xc0", 8));
    EXPECT_EQ(field(h.gid, 8), std::string("\x80\x00\x00\x00\xff\xff\xff\xff", 8));
    EXPECT_EQ(field(h.size, 12), std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12));
    EXPECT_EQ(field(h.mtime, 12), std::string(11, '\xff') + "\xfe");
    EXPECT_STREQ(h.uname, "3000000");
    EXPECT_STREQ(h.gname, "4294967295");
}

TEST(FillHeader, NameOf100BytesHasNoTerminator) {
    const std::string name(101, 'n');
    const EntryStat s = regular_file();
    TarHeader h;
    // 101 bytes go in and 100 are kept, so whoever reads the field must stop at its width.
    fill_header(&h, &s, name.c_str());
    EXPECT_EQ(field(h.name, 100), name.substr(0, 100));
    EXPECT_EQ(h.mode[0], '0');  // the next field is untouched by the name
}

TEST(FillDeviceFields, NumbersAndTheLongRecordZeros) {
    EntryStat s = regular_file();
    s.mode = 0x21A4;
    s.device_major = 1;
    s.device_minor = 5;
    TarHeader h;
    fill_header(&h, &s, "dev/null");
    fill_device_fields(&h, &s, false);
    // The literal is split because an octal escape takes up to three digits: "\05" in one piece
    // would be a single byte.
    EXPECT_EQ(field(h.devmajor, 16), std::string("1\0\0\0\0\0\0\0"
                                                 "5\0\0\0\0\0\0\0",
                                                 16));
    // fill_header() zeroes the device fields again, so nothing from the previous call shows
    // through.
    fill_header(&h, &s, "dev/null");
    fill_device_fields(&h, &s, true);
    // The long record's "0000000" and NUL go in first. "1" and its own NUL then cover two bytes,
    // which leaves five zeros and the last NUL.
    EXPECT_EQ(field(h.devmajor, 16), std::string("1\0"
                                                 "00000\0"
                                                 "5\0"
                                                 "00000\0",
                                                 16));
    // Not a device: only the zeros of the long record.
    s = regular_file();
    fill_header(&h, &s, "f");
    fill_device_fields(&h, &s, true);
    EXPECT_EQ(field(h.devmajor, 16), std::string("0000000\0"
                                                 "0000000\0",
                                                 16));
    fill_header(&h, &s, "f");
    fill_device_fields(&h, &s, false);
    EXPECT_EQ(field(h.devmajor, 16), std::string(16, '\0'));
}

TEST(FillLongRecord, CarriesTheEntrysAttributesAndTheTextLength) {
    const EntryStat s = regular_file();
    TarHeader h;
    std::memset(&h, 'X', sizeof h);
    // The size is that of the text, 512 or octal 1000, and not the 513 of the file.
    fill_long_record(&h, &s, 'K', 512);
    EXPECT_EQ(field(h.name, 100), std::string("././@LongLink") + std::string(87, '\0'));
    EXPECT_EQ(h.typeflag, 'K');
    EXPECT_EQ(field(h.size, 12), std::string("00000001000\0", 12));
    EXPECT_EQ(field(h.mode, 8), std::string("0000644\0", 8));
    EXPECT_EQ(field(h.uid, 8), std::string("0001750\0", 8));
    EXPECT_EQ(field(h.mtime, 12), std::string("10405506135\0", 12));
    EXPECT_EQ(field(h.devmajor, 16), std::string("0000000\0"
                                                 "0000000\0",
                                                 16));
    // 64 bytes cover uname and gname, which stay empty here although fill_header() writes the ids
    // there.
    EXPECT_EQ(field(h.uname, 64), std::string(64, '\0'));
    EXPECT_EQ(field(h.linkname, 100), std::string(100, '\0'));
    char expected[8];
    // Six octal digits are enough: 512 bytes of 255 add up to 130560, octal 377000. The sum is
    // taken with chksum already filled in, so it matches only because header_checksum() does not
    // count the stored digits.
    std::snprintf(expected, sizeof expected, "%06o", header_checksum(&h));
    EXPECT_EQ(field(h.chksum, 8), std::string(expected, 6) + std::string("\0 ", 2));
}

}  // namespace
