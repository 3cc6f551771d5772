#include "listing/lister.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "listing/listing_text.h"

namespace {

std::string captured;
std::vector<int> written_to;

int capture_write(int fd, const char* bytes, unsigned count) {
    captured.append(bytes, count);
    written_to.push_back(fd);
    return static_cast<int>(count);
}

class ListerTest : public testing::Test {
   protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        captured.clear();
        written_to.clear();
    }

    static Entry entry_with(uint32_t mode, char typeflag, std::string uname, std::string gname,
                            std::string path, std::string link = "") {
        Entry e;
        e.stat.mode = mode;
        e.stat.mtime = EXAMPLE_TIME;
        e.typeflag = typeflag;
        e.uname = std::move(uname);
        e.gname = std::move(gname);
        e.path = std::move(path);
        e.link = std::move(link);
        return e;
    }

    static constexpr int64_t EXAMPLE_TIME = 1142328413;  // 2006-03-14 09:26:53 UTC
};

struct ExampleEntry {
    uint32_t mode;
    const char* uname;
    const char* gname;
    int64_t size;
    uint32_t major, minor;
    char typeflag;
    const char* path;
    const char* link;
};

TEST_F(ListerTest, WorkedExample) {
    const ExampleEntry entries[] = {
        {0x41ED, "build", "staff", 0, 0, 0, '5', "src/", ""},
        {0x01A4, "build", "staff", 1234, 0, 0, '0', "src/main.c", ""},
        {0xA1FF, "build", "staff", 0, 0, 0, '2', "src/link", "main.c"},
        {0x01A4, "build", "staff", 0, 0, 0, '1', "src/copy.c", "src/main.c"},
        {0x89ED, "root", "wheel", 20480, 0, 0, '0', "bin/tool", ""},
        {0x21A4, "", "", 0, 1, 3, '3', "dev/null", ""},
    };
    for (int v : {2, 1}) {
        SetUp();
        Lister lister(v, 1, capture_write);
        for (const ExampleEntry& e : entries) {
            Entry entry = entry_with(e.mode, e.typeflag, e.uname, e.gname, e.path, e.link);
            entry.stat.size = e.size;
            entry.stat.device_major = e.major;
            entry.stat.device_minor = e.minor;
            EXPECT_FALSE(lister.begin(entry));
        }
        if (v == 2) {
            EXPECT_EQ(captured,
                      "drwxr-xr-x build/staff     0 2006-03-14 09:26:53 src/\n"
                      "-rw-r--r-- build/staff  1234 2006-03-14 09:26:53 src/main.c\n"
                      "lrwxrwxrwx build/staff     0 2006-03-14 09:26:53 src/link -> main.c\n"
                      "-rw-r--r-- build/staff     0 2006-03-14 09:26:53 src/copy.c link to "
                      "src/main.c\n"
                      "-rwsr-xr-x root/wheel  20480 2006-03-14 09:26:53 bin/tool\n"
                      "crw-r--r-- 0/0           1,3 2006-03-14 09:26:53 dev/null\n");
        } else {
            EXPECT_EQ(captured, "src/\nsrc/main.c\nsrc/link\nsrc/copy.c\nbin/tool\ndev/null\n");
        }
    }
}

TEST_F(ListerTest, ColumnWidthsOnlyGrow) {
    const struct {
        uint32_t id;
        int64_t size;
        const char* name;
    } files[] = {{0, 0, "a"}, {1000, 123456, "b"}, {0, 0, "c"}};
    Lister lister(2, 1, capture_write);
    for (const auto& f : files) {
        Entry e = entry_with(0x01A4, '0', "", "", f.name);
        e.stat.uid = f.id;
        e.stat.gid = f.id;
        e.stat.size = f.size;
        lister.list(e);
    }
    EXPECT_EQ(captured,
              "-rw-r--r-- 0/0        0 2006-03-14 09:26:53 a\n"
              "-rw-r--r-- 1000/1000 123456 2006-03-14 09:26:53 b\n"
              "-rw-r--r-- 0/0            0 2006-03-14 09:26:53 c\n");
}

TEST_F(ListerTest, NothingAtVerbosityZeroAndOneWritePerLine) {
    Lister quiet(0, 1, capture_write);
    quiet.list(entry_with(0x81A4, '0', "", "", "x"));
    EXPECT_FALSE(quiet.active());
    EXPECT_EQ(captured, "");
    Lister names(1, 2, capture_write);
    names.list(entry_with(0x81A4, '0', "", "", "x"));
    names.list(entry_with(0x81A4, '0', "", "", "y"));
    EXPECT_EQ(captured, "x\ny\n");
    EXPECT_EQ(written_to, (std::vector<int>{2, 2}));
}

TEST_F(ListerTest, OwnerAndSizeTexts) {
    const struct {
        const char* uname;
        const char* gname;
        uint32_t uid, gid;
        uint32_t mode;
        int64_t size;
        uint32_t major, minor;
        const char* expected;
    } cases[] = {
        // Each id where its name is empty, as GNU tar shows them.
        {"user", "", 0, 0, 0x81A4, 0, 0, 0, "-rw-r--r-- user/0     0 "},
        {"", "group", 65534, 65534, 0x81A4, 0, 0, 0, "-rw-r--r-- 65534/group     0 "},
        {"", "", 4294967295u, 1, 0x81A4, 4294967295, 0, 0, "-rw-r--r-- 4294967295/1 4294967295 "},
        {"", "", 0, 0, 0x81A4, 9663676416, 0, 0, "-rw-r--r-- 0/0    9663676416 "},
        {"", "", 0, 0, 0x21A4, 0, 0, 0, "crw-r--r-- 0/0      0,0 "},
        {"", "", 0, 0, 0x31A4, 0, 255, 255, "brw-r--r-- 0/0    255,255 "},
        // Device numbers show their low eight bits.
        {"", "", 0, 0, 0x21A4, 0, 259, 256, "crw-r--r-- 0/0      3,0 "},
    };
    for (const auto& c : cases) {
        SetUp();
        Lister lister(2, 1, capture_write);
        Entry e = entry_with(c.mode, '0', c.uname, c.gname, "n");
        e.stat.uid = c.uid;
        e.stat.gid = c.gid;
        e.stat.size = c.size;
        e.stat.device_major = c.major;
        e.stat.device_minor = c.minor;
        lister.list(e);
        EXPECT_EQ(captured, std::string(c.expected) + "2006-03-14 09:26:53 n\n");
    }
}

TEST_F(ListerTest, LongestNamesWidenOwnerColumnTo64) {
    const std::string u(31, 'u'), g(31, 'g');
    Lister lister(2, 1, capture_write);
    lister.list(entry_with(0x81A4, '0', u, g, "n"));
    lister.list(entry_with(0x81A4, '0', "a", "b", "m"));
    std::string expected = "-rw-r--r-- ";
    expected.append(u).append("/").append(g).append("     0 2006-03-14 09:26:53 n\n");
    expected.append("-rw-r--r-- a/b").append(60, ' ').append("     0 2006-03-14 09:26:53 m\n");
    EXPECT_EQ(captured, expected);
}

TEST_F(ListerTest, HardLinkSuffixWinsOverSymlinkType) {
    Lister lister(2, 1, capture_write);
    lister.list(entry_with(0xA1FF, '1', "", "", "n", "target"));
    EXPECT_EQ(captured, "lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 n link to target\n");
}

struct ModeCase {
    uint32_t mode;
    const char* text;
};

class FormatMode : public testing::TestWithParam<ModeCase> {};

TEST_P(FormatMode, Text) {
    char out[10];
    format_mode(GetParam().mode, out);
    EXPECT_EQ(std::string(out, 10), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FormatMode,
    testing::Values(ModeCase{0x81A4, "-rw-r--r--"}, ModeCase{0x01A4, "-rw-r--r--"},
                    ModeCase{0x41ED, "drwxr-xr-x"}, ModeCase{0x85ED, "-rwxr-sr-x"},
                    ModeCase{0x89ED, "-rwsr-xr-x"}, ModeCase{0x83FF, "-rwxrwxrwx"},
                    ModeCase{0x11B6, "prw-rw-rw-"}, ModeCase{0xC1ED, "srwxr-xr-x"},
                    ModeCase{0x6000, "?---------"}, ModeCase{0x3124, "br--r--r--"},
                    ModeCase{0x8C00, "---s--s---"}));

TEST(FormatTime, ZeroFilledFields) {
    setenv("TZ", "UTC", 1);
    tzset();
    char out[21];
    format_time(1141448767, out);  // 2006-03-04 05:06:07 UTC
    EXPECT_STREQ(out, "2006-03-04 05:06:07 ");
    format_time(-1, out);
    EXPECT_STREQ(out, "1969-12-31 23:59:59 ");
    format_time(4102444800, out);  // past 2038
    EXPECT_STREQ(out, "2100-01-01 00:00:00 ");
}

TEST(FormatTime, UnrepresentableTimeKeepsWidth) {
    char out[21];
    format_time(INT64_MAX, out);
    EXPECT_EQ(std::strlen(out), 20u);
    EXPECT_EQ(out[19], ' ');
}

TEST(FormatTime, FollowsTimeZone) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    char out[21];
    format_time(1142328413, out);
    EXPECT_STREQ(out, "2006-03-14 04:26:53 ");
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace
