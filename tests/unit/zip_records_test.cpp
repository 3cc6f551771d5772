#include "format/zip_records.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_stat.h"

namespace {

std::string le(uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A central header of `name` with `extra`, sizes and offset as given.
std::string central(const std::string& name, const std::string& extra, uint32_t size,
                    uint32_t compressed, uint32_t offset, uint32_t external = 0,
                    uint16_t made_by = 3 << 8) {
    return le(ZIP_CENTRAL_SIGNATURE, 4) + le(made_by, 2) + le(20, 2) + le(0, 2) + le(8, 2) +
           le(0, 2) + le(0, 2) + le(0x12345678, 4) + le(compressed, 4) + le(size, 4) +
           le(name.size(), 2) + le(extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) +
           le(external, 4) + le(offset, 4) + name + extra;
}

TEST(ZipCentral, Zip64FieldsReplaceOnlyTheFieldsThatHoldAllOnes) {
    // The zip64 field holds the sizes in order, only for those the header left all ones.
    const std::string extra = le(0x0001, 2) + le(16, 2) + le(5'000'000'000, 8) + le(7, 8);
    const std::string header = central("big", extra, 0xFFFFFFFF, 1000, 0xFFFFFFFF);
    ZipMember m;
    ASSERT_TRUE(parse_zip_central(bytes(header), header.size(), &m));
    EXPECT_EQ(m.size, 5'000'000'000u);
    EXPECT_EQ(m.compressed_size, 1000u);
    EXPECT_EQ(m.local_offset, 7u);
    EXPECT_TRUE(m.zip64);
    EXPECT_EQ(m.header_size, header.size());
    EXPECT_EQ(m.crc, 0x12345678u);
}

TEST(ZipCentral, CutOrForeignHeadersAreRefused) {
    const std::string header = central("name", "", 1, 1, 0);
    ZipMember m;
    EXPECT_FALSE(parse_zip_central(bytes(header), header.size() - 1, &m));
    EXPECT_EQ(m.header_size, header.size());  // what it needs
    std::string other = header;
    other[2] = 3;
    EXPECT_FALSE(parse_zip_central(bytes(other), other.size(), &m));
    EXPECT_EQ(m.header_size, 0u);
    // An extra field longer than the extra is ignored, not read past.
    const std::string bad_extra = le(0x5455, 2) + le(40, 2) + "\x01";
    const std::string h2 = central("n", bad_extra, 1, 1, 0);
    ASSERT_TRUE(parse_zip_central(bytes(h2), h2.size(), &m));
    EXPECT_FALSE(m.has_unix_time);
}

TEST(ZipTime, TheExtendedTimestampWinsOverTheDosTime) {
    ZipMember m;
    m.has_unix_time = true;
    m.unix_time = -5;  // before 1970: a signed field
    EXPECT_EQ(zip_member_time(m), -5);
    const std::string extra = le(0x5455, 2) + le(5, 2) + "\x01" + le(1700000000, 4);
    const std::string header = central("t", extra, 0, 0, 0);
    ASSERT_TRUE(parse_zip_central(bytes(header), header.size(), &m));
    EXPECT_EQ(zip_member_time(m), 1700000000);
}

TEST(ZipOwner, FromTheUnixOwnerField) {
    // Version 1, a 4-byte uid, a 2-byte gid; then one whose sizes run past the field.
    const std::string extra =
        le(0x7875, 2) + le(9, 2) + "\x01\x04" + le(1001, 4) + "\x02" + le(77, 2);
    const std::string header = central("o", extra, 0, 0, 0);
    ZipMember m;
    ASSERT_TRUE(parse_zip_central(bytes(header), header.size(), &m));
    EXPECT_TRUE(m.has_owner);
    EXPECT_EQ(m.uid, 1001u);
    EXPECT_EQ(m.gid, 77u);
    const std::string bad = le(0x7875, 2) + le(4, 2) + "\x01\x04" + le(1001, 2);
    const std::string h2 = central("o", bad, 0, 0, 0);
    ASSERT_TRUE(parse_zip_central(bytes(h2), h2.size(), &m));
    EXPECT_FALSE(m.has_owner);
}

TEST(ZipMode, FromUnixAttributesOrTheName) {
    const struct {
        const char* name;
        uint16_t made_by;
        uint32_t external;
        uint32_t mode;
    } cases[] = {
        {"f", 3 << 8, 0100755u << 16, TYPE_REGULAR | 0755},
        {"l", 3 << 8, 0120777u << 16, TYPE_SYMLINK | 0777},
        {"d/", 3 << 8, 040700u << 16, TYPE_DIRECTORY | 0700},
        {"d/", 3 << 8, 0100644u << 16, TYPE_DIRECTORY | 0644},  // the name says directory
        {"p", 3 << 8, 0644u << 16, TYPE_REGULAR | 0644},        // no type: a file
        {"f", 0, 0100755u << 16, TYPE_REGULAR | 0644},          // not made by Unix
        {"r", 0, 0x01, TYPE_REGULAR | 0444},                    // DOS read-only
        {"d", 0, 0x10, TYPE_DIRECTORY | 0755},                  // DOS directory
        {"f", 3 << 8, 0, TYPE_REGULAR | 0644},                  // Unix, no mode given
    };
    for (const auto& c : cases) {
        ZipMember m;
        m.name = c.name;
        m.made_by = c.made_by;
        m.external = c.external;
        EXPECT_EQ(zip_member_mode(m), c.mode) << c.name << " " << c.external;
    }
}

TEST(ZipEnd, FoundBeforeItsCommentAndTellsAboutZip64) {
    const std::string comment = "PK\x05\x06 inside the comment";
    const std::string end = le(ZIP_END_SIGNATURE, 4) + le(0, 2) + le(0, 2) + le(2, 2) + le(2, 2) +
                            le(100, 4) + le(50, 4) + le(comment.size(), 2) + comment;
    const std::string tail = "leading bytes" + end;
    const int64_t at = find_zip_end(bytes(tail), tail.size());
    ASSERT_EQ(at, 13);
    ZipDirectory d;
    EXPECT_TRUE(parse_zip_end(bytes(tail) + at, &d));
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.size, 100u);
    EXPECT_EQ(d.offset, 50u);
    std::string zip64 = end;
    zip64.replace(16, 4, le(0xFFFFFFFF, 4));
    EXPECT_FALSE(parse_zip_end(bytes(zip64), &d));
    EXPECT_EQ(find_zip_end(bytes(tail), ZIP_END_SIZE - 1), -1);
}

}  // namespace
