#include "listing/list_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/run_state.h"

// <sys/stat.h>, which the test framework includes, makes st_mtime a macro.
#undef st_mtime

namespace {

std::string captured;

int capture_write(int, const char* bytes, unsigned count) {
    captured.append(bytes, count);
    return static_cast<int>(count);
}

class ListEntryTest : public testing::Test {
   protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        captured.clear();
        stdout_stream.write_fn = capture_write;
        stderr_stream.write_fn = capture_write;
        listing_stream = nullptr;
        owner_column_width = 6;
        size_column_width = 5;
        verbosity = 2;
        archive_fd = 3;
        link_buffer[0] = '\0';
    }

    // The header fields the listing reads.
    static TarHeader header_with(char typeflag, const char* uname, const char* gname) {
        TarHeader h;
        std::memset(&h, 0, sizeof h);
        h.typeflag = typeflag;
        std::strncpy(h.uname, uname, sizeof h.uname - 1);
        std::strncpy(h.gname, gname, sizeof h.gname - 1);
        return h;
    }

    static constexpr int64_t EXAMPLE_TIME = 1142328413;  // 2006-03-14 09:26:53 UTC
};

struct ExampleEntry {
    uint16_t mode;
    const char* uname;
    const char* gname;
    int64_t size;
    uint32_t dev;
    char typeflag;
    const char* path;
    const char* link;
};

TEST_F(ListEntryTest, WorkedExample) {
    const ExampleEntry entries[] = {
        {0x41ED, "build", "staff", 0, 0, '5', "src/", ""},
        {0x01A4, "build", "staff", 1234, 0, '0', "src/main.c", ""},
        {0xA1FF, "build", "staff", 0, 0, '2', "src/link", "main.c"},
        {0x01A4, "build", "staff", 0, 0, '1', "src/copy.c", "src/main.c"},
        {0x89ED, "root", "wheel", 20480, 0, '0', "bin/tool", ""},
        {0x21A4, "", "", 0, 0x0103, '3', "dev/null", ""},
    };
    for (int v : {2, 1}) {
        SetUp();
        verbosity = v;
        for (const ExampleEntry& e : entries) {
            EntryStat st{};
            st.st_mode = e.mode;
            st.st_size = e.size;
            st.st_dev = e.dev;
            st.st_mtime = EXAMPLE_TIME;
            std::strcpy(link_buffer, e.link);
            const TarHeader h = header_with(e.typeflag, e.uname, e.gname);
            list_entry(&st, &h, e.path);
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

TEST_F(ListEntryTest, ColumnWidthsOnlyGrow) {
    const struct {
        uint32_t id;
        int64_t size;
        const char* name;
    } files[] = {{0, 0, "a"}, {1000, 123456, "b"}, {0, 0, "c"}};
    for (const auto& f : files) {
        EntryStat st{};
        st.st_mode = 0x01A4;
        st.st_uid = f.id;
        st.st_gid = f.id;
        st.st_size = f.size;
        st.st_mtime = EXAMPLE_TIME;
        const TarHeader h = header_with('0', "", "");
        list_entry(&st, &h, f.name);
    }
    EXPECT_EQ(captured,
              "-rw-r--r-- 0/0        0 2006-03-14 09:26:53 a\n"
              "-rw-r--r-- 1000/1000 123456 2006-03-14 09:26:53 b\n"
              "-rw-r--r-- 0/0            0 2006-03-14 09:26:53 c\n");
}

TEST_F(ListEntryTest, LongRecordsPrintNothingAndChooseNoStream) {
    for (char flag : {'K', 'L'}) {
        EntryStat st{};
        const TarHeader h = header_with(flag, "u", "g");
        list_entry(&st, &h, "././@LongLink");
    }
    EXPECT_EQ(captured, "");
    EXPECT_EQ(listing_stream, nullptr);
}

TEST_F(ListEntryTest, StreamIsChosenAtVerbosityZeroAndKept) {
    verbosity = 0;
    archive_fd = 1;
    EntryStat st{};
    const TarHeader h = header_with('0', "", "");
    list_entry(&st, &h, "x");
    EXPECT_EQ(listing_stream, &stderr_stream);
    archive_fd = 5;
    list_entry(&st, &h, "x");
    EXPECT_EQ(listing_stream, &stderr_stream);
    EXPECT_EQ(captured, "");
}

TEST_F(ListEntryTest, OwnerAndSizeTexts) {
    const struct {
        const char* uname;
        const char* gname;
        uint32_t uid, gid;
        uint16_t mode;
        int64_t size;
        uint32_t dev;
        const char* expected;
    } cases[] = {
        {"user", "", 0, 0, 0x81A4, 0, 0, "-rw-r--r-- user/      0 "},
        {"", "group", 65534, 65534, 0x81A4, 0, 0, "-rw-r--r-- 65534/65534     0 "},
        {"", "", 4294967295u, 1, 0x81A4, 4294967295, 0, "-rw-r--r-- 4294967295/1 4294967295 "},
        {"", "", 0, 0, 0x81A4, 9663676416, 0, "-rw-r--r-- 0/0    9663676416 "},
        {"", "", 0, 0, 0x21A4, 0, 0, "crw-r--r-- 0/0      0,0 "},
        {"", "", 0, 0, 0x31A4, 0, 0xFFFF, "brw-r--r-- 0/0    255,255 "},
    };
    for (const auto& c : cases) {
        SetUp();
        EntryStat st{};
        st.st_mode = c.mode;
        st.st_uid = c.uid;
        st.st_gid = c.gid;
        st.st_size = c.size;
        st.st_dev = c.dev;
        st.st_mtime = EXAMPLE_TIME;
        const TarHeader h = header_with('0', c.uname, c.gname);
        list_entry(&st, &h, "n");
        EXPECT_EQ(captured, std::string(c.expected) + "2006-03-14 09:26:53 n\n");
    }
}

TEST_F(ListEntryTest, LongestNamesWidenOwnerColumnTo64) {
    const std::string u(31, 'u'), g(31, 'g');
    EntryStat st{};
    st.st_mode = 0x81A4;
    st.st_mtime = EXAMPLE_TIME;
    TarHeader h = header_with('0', "", "");
    std::memcpy(h.uname, u.data(), 31);
    std::memcpy(h.gname, g.data(), 31);
    list_entry(&st, &h, "n");
    EXPECT_EQ(owner_column_width, 63);
    EXPECT_EQ(captured, "-rw-r--r-- " + u + "/" + g + "     0 2006-03-14 09:26:53 n\n");
}

TEST_F(ListEntryTest, HardLinkSuffixWinsOverSymlinkType) {
    EntryStat st{};
    st.st_mode = 0xA1FF;
    st.st_mtime = EXAMPLE_TIME;
    std::strcpy(link_buffer, "target");
    const TarHeader h = header_with('1', "", "");
    list_entry(&st, &h, "n");
    EXPECT_EQ(captured, "lrwxrwxrwx 0/0        0 2006-03-14 09:26:53 n link to target\n");
}

struct ModeCase {
    uint16_t mode;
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
