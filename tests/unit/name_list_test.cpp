#include "write/name_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_dir.h"

namespace {

class NameListTest : public ScratchDirTest {
   protected:
    // Every name of a list holding `bytes`, and the last result of next().
    static std::vector<std::string> read_all(const std::string& bytes, char separator, int* last) {
        write_file("list", bytes);
        const int fd = platform_open_read("list");
        EXPECT_GE(fd, 0);
        NameList list(fd, separator);
        std::vector<std::string> names;
        std::string name;
        while ((*last = list.next(&name)) == 1)
            names.push_back(name);
        EXPECT_EQ(list.next(&name), 0);  // the end stays the end
        platform_close(fd);
        return names;
    }
};

TEST_F(NameListTest, NamesOfAnyLengthAcrossReads) {
    // Names that cross the 64 KiB reads, and one longer than a read.
    const std::string a(65530, 'a');
    const std::string b(200000, 'b');
    int last = 0;
    const auto got = read_all(a + "\nxy\n" + b + "\n\nz", '\n', &last);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(got, (std::vector<std::string>{a, "xy", b, "z"}));
}

TEST_F(NameListTest, SeparatorsAndWhatIsPartOfAName) {
    int last = 0;
    EXPECT_EQ(read_all("a\r\n b \n\n\nc\n", '\n', &last),
              (std::vector<std::string>{"a\r", " b ", "c"}));
    EXPECT_EQ(read_all(std::string("a\nb\0\0c\0", 7), '\0', &last),
              (std::vector<std::string>{"a\nb", "c"}));
    EXPECT_EQ(read_all("", '\n', &last), std::vector<std::string>{});
}

TEST_F(NameListTest, ReadFailureEndsTheList) {
    std::filesystem::create_directory("dir");
    const int fd = platform_open_read("dir");
    ASSERT_GE(fd, 0);
    NameList list(fd, '\n');
    std::string name;
    EXPECT_EQ(list.next(&name), -1);
    EXPECT_EQ(list.next(&name), 0);
    platform_close(fd);
}

}  // namespace
