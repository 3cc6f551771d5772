#include "format/header_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extract/entry_name.h"

namespace {

TarHeader make_header(char typeflag, const char* mode, const char* size) {
    TarHeader h;
    std::memset(&h, 0, sizeof h);
    h.typeflag = typeflag;
    std::memcpy(h.mode, mode, std::strlen(mode));
    std::memcpy(h.size, size, std::strlen(size));
    return h;
}

struct TypeCase {
    char typeflag;
    uint32_t expected_mode;
    int64_t expected_size;
};

class TypeflagRules : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeflagRules, AddTypeBitsAndForceSize) {
    const TypeCase& c = GetParam();
    const TarHeader h = make_header(c.typeflag, "0000644", "00000002001");
    EntryStat st;
    decode_header(&h, &st);
    EXPECT_EQ(st.mode, c.expected_mode);
    EXPECT_EQ(st.size, c.expected_size);
}

INSTANTIATE_TEST_SUITE_P(Typeflags, TypeflagRules,
                         testing::Values(TypeCase{'5', 0x41A4, 0}, TypeCase{'6', 0x11A4, 0},
                                         TypeCase{'2', 0xA1A4, 0}, TypeCase{'3', 0x21A4, 0},
                                         TypeCase{'4', 0x31A4, 0}, TypeCase{'1', 0x01A4, 0},
                                         TypeCase{'0', 0x01A4, 1025}, TypeCase{'\0', 0x01A4, 1025},
                                         TypeCase{'7', 0x01A4, 1025}, TypeCase{'x', 0x01A4, 1025},
                                         TypeCase{'g', 0x01A4, 1025}, TypeCase{'K', 0x01A4, 1025},
                                         TypeCase{'L', 0x01A4, 1025}, TypeCase{'M', 0x01A4, 1025}));

TEST(DecodeHeader, NumericFields) {
    TarHeader h = make_header('3', "0020644", "00000000000");
    std::memcpy(h.uid, "0001750", 7);
    std::memcpy(h.gid, "\x80\0\0\0\xff\xff\xff\xfe", 8);  // base-256 gid
    std::memcpy(h.mtime, "10405506135", 11);
    std::memcpy(h.devmajor, "0000001", 7);
    std::memcpy(h.devminor, "0000003", 7);
    EntryStat st;
    decode_header(&h, &st);
    EXPECT_EQ(st.mode, 0x21A4);  // the type bits already there stay
    EXPECT_EQ(st.uid, 1000u);
    EXPECT_EQ(st.gid, 4294967294u);
    EXPECT_EQ(st.mtime, 1142328413);
    EXPECT_EQ(st.device_major, 1u);
    EXPECT_EQ(st.device_minor, 3u);
    EXPECT_EQ(st.inode, 0u);
    EXPECT_EQ(st.link_count, 0u);
}

TEST(DecodeHeader, LargeSizes) {
    TarHeader h = make_header('0', "0000644", "");
    std::memcpy(h.size, "\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12);
    EntryStat st;
    decode_header(&h, &st);
    EXPECT_EQ(st.size, 9663676416);
    std::memcpy(h.size, "77777777777", 11);
    decode_header(&h, &st);
    EXPECT_EQ(st.size, 8589934591);
}

struct PathCase {
    std::string prefix;
    std::string name;
    std::string expected;
};

class PathAssembly : public testing::TestWithParam<PathCase> {};

TEST_P(PathAssembly, JoinsPrefixAndName) {
    const PathCase& c = GetParam();
    TarHeader h = make_header('0', "0000644", "0");
    std::memcpy(h.magic,
                "ustar\0"
                "00",
                8);  // a POSIX header: its prefix is a prefix
    std::memcpy(h.prefix, c.prefix.data(), c.prefix.size());
    std::memcpy(h.name, c.name.data(), c.name.size());
    std::string path = "left over";
    assemble_path(&h, &path);
    EXPECT_EQ(path, c.expected);
}

// Old GNU headers (magic "ustar  " NUL) and pre-POSIX ones hold times and other fields
// where ustar has its prefix: none of it is a name.
TEST(PathAssemblyOldHeaders, PrefixFieldIsNoPartOfTheName) {
    for (const char* magic : {"ustar  ", "\0\0\0\0\0\0\0"}) {
        TarHeader h = make_header('0', "0000644", "0");
        std::memcpy(h.magic, magic, 8);
        std::memcpy(h.prefix, "15316255547", 11);  // an atime, as GNU incremental dumps hold
        std::memcpy(h.name, "d/f", 3);
        std::string path;
        assemble_path(&h, &path);
        EXPECT_EQ(path, "d/f");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathAssembly,
    testing::Values(PathCase{"", "file", "file"}, PathCase{"dir", "file", "dir/file"},
                    PathCase{"dir/", "file", "dir/file"},
                    PathCase{"", std::string(100, 'n'), std::string(100, 'n')},
                    PathCase{std::string(155, 'p'), std::string(100, 'n'),
                             std::string(155, 'p') + "/" + std::string(100, 'n')},
                    PathCase{std::string(154, 'p') + "/", std::string(100, 'n'),
                             std::string(154, 'p') + "/" + std::string(100, 'n')}));

TEST(PathAssembly, LinknameOfHundredBytesIsTerminated) {
    TarHeader h = make_header('1', "0000644", "0");
    std::memset(h.linkname, 'l', sizeof h.linkname);
    std::memcpy(h.magic, "ustar", 5);  // the byte after linkname is not NUL
    std::string link;
    assemble_link(&h, &link);
    EXPECT_EQ(link, std::string(100, 'l'));
}

struct OldDirCase {
    char typeflag;
    const char* mode;
    const char* path;
    uint32_t expected_mode;
};

class OldDirectories : public testing::TestWithParam<OldDirCase> {};

TEST_P(OldDirectories, TrailingSlashMakesDirectory) {
    const OldDirCase& c = GetParam();
    const TarHeader h = make_header(c.typeflag, c.mode, "0");
    EntryStat st;
    decode_header(&h, &st);
    apply_old_directory_rule(&h, c.path, &st);
    EXPECT_EQ(st.mode, c.expected_mode);
}

INSTANTIATE_TEST_SUITE_P(Entries, OldDirectories,
                         testing::Values(OldDirCase{'0', "0000755", "dir/", 0x41ED},
                                         OldDirCase{'\0', "0000755", "dir/", 0x41ED},
                                         OldDirCase{'0', "0100755", "dir/", 0x41ED},
                                         OldDirCase{'0', "0000644", "file", 0x01A4},
                                         OldDirCase{'7', "0000755", "dir/", 0x01ED},
                                         OldDirCase{'0', "0010644", "fifo/", 0x11A4},
                                         OldDirCase{'1', "0000644", "link/", 0x01A4}));

TEST(ParentComponent, FindsDotDotAnywhere) {
    const struct {
        const char* path;
        bool expected;
    } cases[] = {{"..", true},          {"../x", true},    {"a/..", true},     {"a/../b", true},
                 {"a/b/../../c", true}, {"a//../b", true}, {"./..", true},     {"...", false},
                 {"..a/b", false},      {"a/b..", false},  {"a/.../b", false}, {".", false},
                 {"", false},           {"a/./b", false}};
    for (const auto& c : cases)
        EXPECT_EQ(has_parent_component(c.path), c.expected) << c.path;
}

}  // namespace
