// The walker: order, names and paths, attributes, the bound on open directories at any
// depth, directories that vanish, change or contain themselves, sorting and exclusion.
#include "write/tree_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct Visit {
    std::string path;
    std::string name;
    WalkKind kind;
    int64_t size;
};

// Records every visit; `on_visit` may change the tree during the walk, `skip` names the
// excluded names.
class Recorder : public WalkVisitor {
   public:
    bool excluded(const char* name) override {
        asked.emplace_back(name);
        return std::find(skip.begin(), skip.end(), name) != skip.end();
    }
    void visit(const ObjectRef& object, const EntryStat& stat, WalkKind kind) override {
        visits.push_back(
            {object.path, object.name, kind, kind == WalkKind::no_stat ? -1 : stat.size});
        // The object is reachable through its directory and leaf, whatever the path's length.
        if (kind != WalkKind::no_stat) {
            EntryStat again;
            EXPECT_EQ(platform_stat_in(object.dir, object.leaf, false, &again), 0) << object.path;
        }
        open_descriptors = std::max(open_descriptors, count_descriptors());
        if (on_visit) on_visit(visits.back());
    }
    static std::size_t count_descriptors() {
        std::size_t n = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator();
             ++it)
            ++n;
        return n;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Visit& v : visits)
            out.push_back(v.name);
        return out;
    }

    std::vector<Visit> visits;
    std::vector<std::string> asked;
    std::vector<std::string> skip;
    std::function<void(const Visit&)> on_visit;
    std::size_t open_descriptors = 0;
};

class WalkTree : public ScratchDirTest {
   protected:
    int walk(const std::string& path, const std::string& name, WalkOptions options = {}) {
        EntryStat root;
        if (platform_stat_in(nullptr, path.c_str(), true, &root) != 0) root = EntryStat{};
        return walk_tree(path.c_str(), name.c_str(), root, record, options, messages);
    }
    int walk_capturing(const std::string& path, const std::string& name, std::string* err,
                       WalkOptions options = {}) {
        testing::internal::CaptureStderr();
        const int rc = walk(path, name, options);
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }

    Recorder record;
    Messages messages;
};

TEST_F(WalkTree, DirectoriesComeBeforeTheirContentsWithTheirOwnAttributes) {
    write_file("t/a/f1", "x");
    write_file("t/a/b/f2", std::string(22, 'x'));
    write_file("t/g", std::string(333, 'x'));
    fs::create_directory("t/empty");
    fs::create_symlink("g", "t/link");
    EXPECT_EQ(walk("t", "t"), 0);
    ASSERT_EQ(record.visits.size(), 7u);
    for (std::size_t i = 0; i < record.visits.size(); ++i) {
        const std::string parent = fs::path(record.visits[i].name).parent_path().string();
        if (parent == "t") continue;
        const auto before = record.visits.begin() + static_cast<std::ptrdiff_t>(i);
        EXPECT_TRUE(std::any_of(record.visits.begin(), before, [&](const Visit& v) {
            return v.name == parent;
        })) << record.visits[i].name;
    }
    const std::vector<Visit> expected = {{"t/a/f1", "t/a/f1", WalkKind::file, 1},
                                         {"t/a/b/f2", "t/a/b/f2", WalkKind::file, 22},
                                         {"t/g", "t/g", WalkKind::file, 333},
                                         {"t/a", "t/a", WalkKind::directory, -2},
                                         {"t/empty", "t/empty", WalkKind::directory, -2},
                                         {"t/link", "t/link", WalkKind::symlink, -2}};
    for (const Visit& want : expected) {
        const auto found = std::find_if(record.visits.begin(), record.visits.end(),
                                        [&](const Visit& v) { return v.name == want.name; });
        ASSERT_NE(found, record.visits.end()) << want.name;
        EXPECT_EQ(found->path, want.path);
        EXPECT_EQ(found->kind, want.kind) << want.name;
        if (want.size >= 0) {
            EXPECT_EQ(found->size, want.size) << want.name;
        }
    }
    EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(WalkTree, NamesAndPathsAreJoinedOnceWhateverTheOperandForm) {
    write_file("t/f", "");
    struct Case {
        const char* path;
        const char* name;
        const char* seen_path;
        const char* seen_name;
    };
    for (const Case& c : {Case{"t", "t", "t/f", "t/f"}, Case{"t/", "t", "t/f", "t/f"},
                          Case{"./t", "t", "./t/f", "t/f"}, Case{"t", "", "t/f", "f"},
                          Case{"t", "x/", "t/f", "x/f"}}) {
        record.visits.clear();
        EXPECT_EQ(walk(c.path, c.name), 0);
        ASSERT_EQ(record.visits.size(), 1u) << c.path;
        EXPECT_EQ(record.visits[0].path, c.seen_path);
        EXPECT_EQ(record.visits[0].name, c.seen_name);
    }
}

// A chain of `depth` directories "d" below `top`, each holding a file "f".
void make_chain(const fs::path& top, int depth) {
    fs::path p = top;
    for (int i = 0; i < depth; ++i) {
        p /= "d";
        fs::create_directory(p);
        std::ofstream(p / "f").flush();
    }
}

TEST_F(WalkTree, EveryLevelIsWalkedWithABoundedNumberOfOpenDirectories) {
    fs::create_directory("top");
    make_chain("top", 300);
    write_file("top/last", "");  // after the chain: the root is used again at the end
    const std::size_t before = Recorder::count_descriptors();
    for (const std::size_t bound : {std::size_t{3}, std::size_t{5}, std::size_t{64}}) {
        record.visits.clear();
        record.open_descriptors = 0;
        WalkOptions options;
        options.max_open = bound;
        options.sort_by_name = true;  // "d" before "f" at every level: the deepest first
        EXPECT_EQ(walk("top", "top", options), 0);
        ASSERT_EQ(record.visits.size(), 2u * 300 + 1);
        std::string dir = "top";
        for (int i = 0; i < 300; ++i) {
            dir += "/d";
            EXPECT_EQ(record.visits[static_cast<std::size_t>(i)].name, dir);
        }
        // On the way back up, each level's file comes after everything below it.
        EXPECT_EQ(record.visits[300].name, dir + "/f");
        EXPECT_EQ(record.visits[599].name, "top/d/f");
        EXPECT_EQ(record.visits[600].name, "top/last");
        EXPECT_LE(record.open_descriptors, before + bound) << bound;
        EXPECT_EQ(Recorder::count_descriptors(), before);
    }
    EXPECT_EQ(messages.status(), 0);
}

TEST_F(WalkTree, DirectoryReplacedWhileItsDescriptorWasClosedIsReported) {
    fs::create_directories("top/a/b/c/d");
    write_file("top/a/b/c/d/f", "");
    write_file("top/a/z", "");
    WalkOptions options;
    options.max_open = 3;
    options.sort_by_name = true;
    // When the walk is deepest, top/a has been closed: put another directory in its place.
    record.on_visit = [](const Visit& v) {
        if (v.name != "top/a/b/c/d/f") return;
        fs::rename("top/a", "top/old");
        fs::create_directories("top/a");
        write_file("top/a/z", "");
    };
    std::string err;
    EXPECT_EQ(walk_capturing("top", "top", &err, options), -1);
    EXPECT_EQ(err,
              "tar: \"top/a\": directory replaced during the run, the rest of it not archived\n");
    EXPECT_EQ(record.names(), (std::vector<std::string>{"top/a", "top/a/b", "top/a/b/c",
                                                        "top/a/b/c/d", "top/a/b/c/d/f"}));
    EXPECT_EQ(messages.status(), 1);
}

TEST_F(WalkTree, PathThatCannotBeOpenedIsMinusOne) {
    std::string err;
    EXPECT_EQ(walk_capturing("missing", "missing", &err), -1);
    EXPECT_TRUE(record.visits.empty());
    EXPECT_EQ(err, "Could not open directory \"missing\": No such file or directory\n");
    EXPECT_EQ(messages.status(), 1);
}

TEST_F(WalkTree, SubdirectoryThatVanishesIsPassedOver) {
    write_file("t/d/inner", "");
    for (int i = 0; i < 5; ++i)
        write_file("t/f" + std::to_string(i), "");
    record.on_visit = [](const Visit& v) {
        if (v.kind == WalkKind::directory) fs::remove_all(v.path);
    };
    std::string err;
    EXPECT_EQ(walk_capturing("t", "t", &err), -1);
    EXPECT_EQ(record.visits.size(), 6u);  // the directory and every sibling, nothing inside it
    EXPECT_EQ(err, "Could not open directory \"t/d\": No such file or directory\n");
    EXPECT_EQ(messages.status(), 1);
}

TEST_F(WalkTree, NamesWhoseAttributesVanishComeWithNoStat) {
    for (int i = 0; i < 5; ++i)
        write_file("t/f" + std::to_string(i), "");
    record.on_visit = [this](const Visit& v) {
        if (record.visits.size() > 1) return;
        for (const auto& entry : fs::directory_iterator("t")) {
            if (entry.path().filename() != fs::path(v.path).filename()) fs::remove(entry.path());
        }
    };
    EXPECT_EQ(walk("t", "t"), 0);
    ASSERT_EQ(record.visits.size(), 5u);
    EXPECT_EQ(record.visits[0].kind, WalkKind::file);
    for (std::size_t i = 1; i < record.visits.size(); ++i)
        EXPECT_EQ(record.visits[i].kind, WalkKind::no_stat);
}

TEST_F(WalkTree, SortedWalkTakesNamesInByteOrder) {
    for (const char* name : {"b", "B", "a", "\xc3\xa9", "a.b", "a-b", "_"})
        write_file(fs::path("t") / name, "");
    WalkOptions options;
    options.sort_by_name = true;
    EXPECT_EQ(walk("t", "", options), 0);
    EXPECT_EQ(record.names(),
              (std::vector<std::string>{"B", "_", "a", "a-b", "a.b", "b", "\xc3\xa9"}));
}

TEST_F(WalkTree, LinkToAnAncestorIsFollowedOnceAndReported) {
    write_file("t/s/f", "");
    fs::create_directory_symlink("..", "t/s/up");
    fs::create_directory_symlink("s", "t/side");  // no loop: walked like s itself
    WalkOptions options;
    options.follow_links = true;
    options.sort_by_name = true;
    std::string err;
    EXPECT_EQ(walk_capturing("t", "t", &err, options), -1);
    EXPECT_EQ(err,
              "tar: \"t/s/up\": a directory inside itself, not walked again\n"
              "tar: \"t/side/up\": a directory inside itself, not walked again\n");
    EXPECT_EQ(record.names(), (std::vector<std::string>{"t/s", "t/s/f", "t/s/up", "t/side",
                                                        "t/side/f", "t/side/up"}));
    EXPECT_EQ(record.visits[2].kind, WalkKind::directory);
    // Without following, the links are links.
    record.visits.clear();
    options.follow_links = false;
    EXPECT_EQ(walk("t", "t", options), 0);
    EXPECT_EQ(record.visits[2].kind, WalkKind::symlink);
}

TEST_F(WalkTree, ExcludedNamesAreNeitherLookedAtNorWalked) {
    write_file("t/skip/inner", "");
    write_file("t/keep/inner", "");
    record.skip = {"t/skip"};
    WalkOptions options;
    options.sort_by_name = true;
    EXPECT_EQ(walk("t", "t", options), 0);
    EXPECT_EQ(record.names(), (std::vector<std::string>{"t/keep", "t/keep/inner"}));
    EXPECT_EQ(record.asked, (std::vector<std::string>{"t/keep", "t/keep/inner", "t/skip"}));
}

}  // namespace
