// The two drivers end to end inside one process: an archive of a small tree is made, listed
// and extracted again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/create_driver.h"
#include "driver/read_driver.h"
#include "run_end.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string listing;

int take_listing(int, const char* bytes, unsigned count) {
    listing.append(bytes, count);
    return static_cast<int>(count);
}

class DriversTest : public ScratchDirTest {
   protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        listing.clear();
        write_file("tree/a.txt", "alpha");
        write_file("tree/sub/b.txt", std::string(3000, 'b'));
        fs::create_directory("tree/empty");
    }

    static RunOptions options(RunMode mode, int verbosity, const std::string& archive) {
        RunOptions o;
        o.mode = mode;
        o.verbosity = verbosity;
        o.archive_name = archive;
        return o;
    }
};

TEST_F(DriversTest, CreateListExtract) {
    Messages messages;
    RunOptions create = options(RunMode::create, 1, "t.tar");
    create.operands = {{false, "tree"}};
    EXPECT_EQ(create_archive(create, messages, take_listing), 0);
    const std::string created = listing;
    EXPECT_NE(created.find("tree/sub/b.txt\n"), std::string::npos);
    EXPECT_EQ(fs::file_size("t.tar") % 10240, 0u);

    listing.clear();
    EXPECT_EQ(read_archive(options(RunMode::list, 0, "t.tar"), messages, take_listing), 0);
    EXPECT_EQ(listing, created);

    fs::create_directory("out");
    RunOptions extract = options(RunMode::extract, 0, "t.tar");
    extract.has_change_dir = true;
    extract.change_dir = "out";
    listing.clear();
    EXPECT_EQ(read_archive(extract, messages, take_listing), 0);
    fs::current_path(root_);
    EXPECT_EQ(listing, "");
    EXPECT_EQ(read_file("out/tree/a.txt"), "alpha");
    EXPECT_EQ(read_file("out/tree/sub/b.txt"), std::string(3000, 'b'));
    EXPECT_TRUE(fs::is_directory("out/tree/empty"));
}

TEST_F(DriversTest, StatusOneWhenSomethingIsLeftOutAndFatalEnds) {
    Messages left_out;
    RunOptions create = options(RunMode::create, 0, "t.tar");
    create.operands = {{false, "missing"}, {false, "tree"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(create_archive(create, left_out), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not stat \"missing\": No such file or directory\n");

    write_file("cut.tar", read_file("t.tar").substr(0, 700));
    Messages messages;
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        read_archive(options(RunMode::list, 0, "cut.tar"), messages, take_listing);
    } catch (const RunEnded& end) {
        status = end.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unexpected end of tar file\n");
}

}  // namespace
