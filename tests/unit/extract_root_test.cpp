// Resolving beneath the extraction root, on a real directory tree.
#include "extract/extract_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "extract/parent_cache.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A tree below a fresh directory, which is the working directory while a test runs:
//   root/real/docs/       the directory the links lead to
//   root/docs -> real/docs, root/up -> real/.., root/loop -> loop
//   root/out -> ../outside, root/abs -> <absolute outside>, root/file
//   outside/
class BeneathRoot : public testing::Test {
   protected:
    void SetUp() override {
        std::string name = "extract-root-";
        name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
        name += '-';
        name += std::to_string(std::random_device()());
        base_ = fs::temp_directory_path() / name;
        fs::remove_all(base_);
        fs::create_directories(base_ / "root" / "real" / "docs");
        fs::create_directories(base_ / "outside");
        fs::create_directory_symlink("real/docs", base_ / "root" / "docs");
        fs::create_directory_symlink("real/..", base_ / "root" / "up");
        fs::create_directory_symlink("loop", base_ / "root" / "loop");
        fs::create_directory_symlink("../outside", base_ / "root" / "out");
        fs::create_directory_symlink(base_ / "outside", base_ / "root" / "abs");
        std::ofstream(base_ / "root" / "file") << "f";
        start_ = fs::current_path();
        fs::current_path(base_ / "root");
        root_ = platform_open_root();
        ASSERT_NE(root_, NO_DIR);
    }
    void TearDown() override {
        platform_close_dir(root_);
        fs::current_path(start_);
        fs::remove_all(base_);
    }

    // The error of opening `path` one way or the other, or 0 when it opens.
    int error_of(DirHandle (*open)(DirHandle, const char*), const char* path) {
        const DirHandle dir = open(root_, path);
        if (dir == NO_DIR) return platform_error();
        platform_close_dir(dir);
        return 0;
    }

    fs::path base_;
    fs::path start_;
    DirHandle root_ = NO_DIR;
};

TEST_F(BeneathRoot, LinksAreFollowedOnlyWhileTheyStayBeneath) {
    const int outside = platform_error_outside();
    EXPECT_EQ(error_of(platform_open_beneath, "real/docs"), 0);
    EXPECT_EQ(error_of(platform_open_beneath, "docs"), 0);
    EXPECT_EQ(error_of(platform_open_beneath, "up/docs"), 0);
    EXPECT_EQ(error_of(platform_open_beneath, "out"), outside);
    EXPECT_EQ(error_of(platform_open_beneath, "abs"), outside);
    EXPECT_EQ(error_of(platform_open_beneath, "docs/../../.."), outside);
    EXPECT_EQ(platform_error_kind(error_of(platform_open_beneath, "missing")), ErrorKind::missing);
    EXPECT_EQ(platform_error_kind(error_of(platform_open_beneath, "file")),
              ErrorKind::not_directory);
    EXPECT_EQ(platform_error_kind(error_of(platform_open_beneath, "loop")), ErrorKind::loop);
}

TEST_F(BeneathRoot, TheWalkFollowsNoLinkAtAll) {
    // What kernels without openat2 get.
    const int outside = platform_error_outside();
    EXPECT_EQ(error_of(platform_open_walk, "real/docs"), 0);
    EXPECT_EQ(error_of(platform_open_walk, "./real//docs/."), 0);
    EXPECT_EQ(error_of(platform_open_walk, "docs"), outside);
    EXPECT_EQ(error_of(platform_open_walk, "up/docs"), outside);
    EXPECT_EQ(error_of(platform_open_walk, "out"), outside);
    EXPECT_EQ(error_of(platform_open_walk, "abs"), outside);
    EXPECT_EQ(error_of(platform_open_walk, "real/.."), outside);
    EXPECT_EQ(platform_error_kind(error_of(platform_open_walk, "real/missing")),
              ErrorKind::missing);
    EXPECT_EQ(platform_error_kind(error_of(platform_open_walk, "file")), ErrorKind::not_directory);
}

TEST_F(BeneathRoot, PlaceMakesWhatIsMissingAndNamesWhatFails) {
    ExtractRoot root;
    ASSERT_TRUE(root.ok());
    Placement place;
    PlaceFailure failure;
    ASSERT_TRUE(root.place("new/a/b/leaf", true, &place, &failure));
    EXPECT_EQ(place.name, "leaf");
    EXPECT_TRUE(fs::is_directory(base_ / "root" / "new" / "a" / "b"));
    ASSERT_TRUE(root.place("docs/sub/leaf", true, &place, &failure));
    EXPECT_TRUE(fs::is_directory(base_ / "root" / "real" / "docs" / "sub"));

    EXPECT_FALSE(root.place("file/x/leaf", true, &place, &failure));
    EXPECT_EQ(failure.path, "file");
    EXPECT_EQ(failure.err, platform_error_exists());
    EXPECT_FALSE(root.place("out/x/leaf", true, &place, &failure));
    EXPECT_TRUE(failure.outside);
    EXPECT_FALSE(fs::exists(base_ / "outside" / "x"));
    EXPECT_FALSE(root.place("gone/x/leaf", false, &place, &failure));
    EXPECT_EQ(failure.path, "gone");
    EXPECT_FALSE(fs::exists(base_ / "root" / "gone"));
}

TEST(ParentCache, KeepsTheMostRecentlyUsed) {
    ParentCache cache;
    const auto dir = [] { return std::make_shared<const OpenDir>(NO_DIR); };
    for (std::size_t i = 0; i < ParentCache::CAPACITY; ++i) {
        std::string path = "d";
        path += std::to_string(i);
        cache.put(path, dir());
    }
    ASSERT_NE(cache.find("d0"), nullptr);  // d0 is now the most recent, d1 the oldest
    cache.put("new", dir());
    EXPECT_EQ(cache.find("d1"), nullptr);
    EXPECT_NE(cache.find("d0"), nullptr);
    EXPECT_NE(cache.find("new"), nullptr);
}

TEST(ParentCache, ForgetsAPathAndWhatIsBelowIt) {
    ParentCache cache;
    for (const char* path : {"a", "a/b", "a/b/c", "ab", "b/a"}) {
        cache.put(path, std::make_shared<const OpenDir>(NO_DIR));
    }
    cache.forget("a");
    EXPECT_EQ(cache.find("a"), nullptr);
    EXPECT_EQ(cache.find("a/b"), nullptr);
    EXPECT_EQ(cache.find("a/b/c"), nullptr);
    EXPECT_NE(cache.find("ab"), nullptr);
    EXPECT_NE(cache.find("b/a"), nullptr);
}

}  // namespace
