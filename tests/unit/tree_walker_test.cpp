#include "write/tree_walker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Visit {
    std::string path;
    WalkKind kind;
    int64_t size;
};

std::vector<Visit> visits;
int stop_after = -1;                       // the callback returns 1 after this many visits
void (*on_visit)(const Visit&) = nullptr;  // a change to the tree made during the walk

class Recorder : public WalkVisitor {
   public:
    int visit(const char* path, const EntryStat& stat, WalkKind kind) override {
        visits.push_back({path, kind, kind == WalkKind::no_stat ? -1 : stat.size});
        if (on_visit != nullptr) on_visit(visits.back());
        return static_cast<int>(visits.size()) == stop_after ? 1 : 0;
    }
};

class WalkTree : public testing::Test {
   protected:
    void SetUp() override {
        start = fs::current_path();
        // Unique per run: several builds may run their tests at the same time.
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               ("walk_tree_test_" + std::to_string(std::random_device{}()) + "_" + test->name());
        fs::remove_all(root);
        fs::create_directories(root);
        root = fs::canonical(root);
        fs::current_path(root);
        visits.clear();
        stop_after = -1;
        on_visit = nullptr;
    }
    void TearDown() override {
        fs::current_path(start);
        fs::remove_all(root);
    }
    int walk(const char* path, int depth = 100) { return walk_tree(path, record, depth, messages); }
    static void file(const fs::path& p, std::size_t size) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << std::string(size, 'x');
    }
    std::string full(const std::string& rel) const { return (root / rel).string(); }

    fs::path start;
    fs::path root;
    Recorder record;
    Messages messages;
};

TEST_F(WalkTree, EmptyDirectoryHasNoCallback) {
    fs::create_directory("empty");
    EXPECT_EQ(walk("empty"), 0);
    EXPECT_TRUE(visits.empty());
    EXPECT_EQ(fs::current_path(), root);
}

TEST_F(WalkTree, DirectoriesComeBeforeTheirContentsWithTheirOwnAttributes) {
    file("t/a/f1", 1);
    file("t/a/b/f2", 22);
    file("t/g", 333);
    fs::create_symlink("g", "t/link");
    EXPECT_EQ(walk("t"), 0);
    ASSERT_EQ(visits.size(), 6u);
    for (std::size_t i = 0; i < visits.size(); ++i) {
        const std::string parent = fs::path(visits[i].path).parent_path().string();
        if (parent == full("t")) continue;
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen |= visits[j].path == parent;
        EXPECT_TRUE(seen) << visits[i].path;
    }
    // Each entry has its own attributes, also one that comes after a subdirectory.
    const std::vector<Visit> expected = {{full("t/a/f1"), WalkKind::file, 1},
                                         {full("t/a/b/f2"), WalkKind::file, 22},
                                         {full("t/g"), WalkKind::file, 333},
                                         {full("t/a"), WalkKind::directory, -2},
                                         {full("t/link"), WalkKind::symlink, -2}};
    for (const Visit& want : expected) {
        bool found = false;
        for (const Visit& v : visits) {
            if (v.path != want.path) continue;
            found = true;
            EXPECT_EQ(v.kind, want.kind) << v.path;
            if (want.size >= 0) {
                EXPECT_EQ(v.size, want.size) << v.path;
            }
        }
        EXPECT_TRUE(found) << want.path;
    }
}

TEST_F(WalkTree, DepthZeroEntersNoSubdirectory) {
    file("t/a/inner", 0);
    file("t/f", 0);
    EXPECT_EQ(walk("t", 0), 0);
    ASSERT_EQ(visits.size(), 2u);
    for (const Visit& v : visits)
        EXPECT_NE(v.path, full("t/a/inner"));
}

TEST_F(WalkTree, CallbackResultStopsEveryLevel) {
    file("t/a/b/c/f", 0);
    file("t/a/b/c/g", 0);
    stop_after = 4;  // t/a, t/a/b, t/a/b/c, then one file
    EXPECT_EQ(walk("t"), 1);
    EXPECT_EQ(visits.size(), 4u);
    EXPECT_EQ(fs::current_path(), root);
}

TEST_F(WalkTree, ReturnsToTheStartingDirectoryWhateverThePathForm) {
    file("a/b/c/f", 0);
    for (const std::string& path : {std::string("a/b"), std::string("."), full("a")}) {
        visits.clear();
        EXPECT_EQ(walk(path.c_str()), 0) << path;
        EXPECT_FALSE(visits.empty());
        EXPECT_EQ(fs::current_path(), root) << path;
    }
}

TEST_F(WalkTree, PathThatCannotBeEnteredIsMinusOne) {
    EXPECT_EQ(walk("missing"), -1);
    EXPECT_TRUE(visits.empty());
    EXPECT_EQ(messages.status(), 1);
    EXPECT_EQ(fs::current_path(), root);
}

TEST_F(WalkTree, SubdirectoryThatVanishesIsPassedOver) {
    file("t/d/inner", 0);
    for (int i = 0; i < 5; ++i)
        file("t/f" + std::to_string(i), 0);
    on_visit = [](const Visit& v) {
        if (v.kind == WalkKind::directory) fs::remove_all(v.path);
    };
    EXPECT_EQ(walk("t"), -1);
    EXPECT_EQ(visits.size(), 6u);  // the directory and every sibling, nothing inside it
    EXPECT_EQ(messages.status(), 1);
    EXPECT_EQ(fs::current_path(), root);
}

TEST_F(WalkTree, NamesWhoseAttributesVanishComeWithNoStat) {
    for (int i = 0; i < 5; ++i)
        file("t/f" + std::to_string(i), 0);
    on_visit = [](const Visit& v) {
        if (visits.size() > 1) return;
        for (const auto& entry : fs::directory_iterator(fs::path(v.path).parent_path())) {
            if (entry.path() != v.path) fs::remove(entry.path());
        }
    };
    EXPECT_EQ(walk("t"), 0);
    ASSERT_EQ(visits.size(), 5u);
    EXPECT_EQ(visits[0].kind, WalkKind::file);
    for (std::size_t i = 1; i < visits.size(); ++i)
        EXPECT_EQ(visits[i].kind, WalkKind::no_stat);
}

}  // namespace
