#include "write/tree_walker.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/path_style.h"

namespace {

// One directory on the way from the root to where the walk is. Its descriptor may be closed
// to keep the count of open ones bounded; it is opened again, from the root down, when the
// walk comes back to it.
struct Level {
    SourceDir dir;  // nullptr handle while closed
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string names;               // every name it holds, each ended by a NUL
    std::vector<std::size_t> order;  // where each name starts in `names`, in walk order
    std::size_t next = 0;            // the entry of `order` to visit next
    std::size_t path_length = 0;     // its own path and name: the first bytes of the walk's
    std::size_t name_length = 0;     // path_ and name_ while it is on the way
};

bool same_object(const EntryStat& a, uint64_t device, uint64_t inode) {
    // Inode 0 is a platform without inode numbers: nothing can be told apart.
    return a.inode != 0 && a.inode == inode && a.holding_device == device;
}

class Walker {
   public:
    Walker(WalkVisitor& visitor, const WalkOptions& options, Messages& messages)
        : visitor_(visitor),
          follow_(options.follow_links),
          sort_(options.sort_by_name),
          max_open_(options.max_open < 3 ? 3 : options.max_open),
          one_file_system_(options.one_file_system),
          warn_only_(options.failures_are_warnings),
          messages_(messages) {}
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;
    ~Walker() {
        while (!stack_.empty())
            leave();
    }

    int run(const char* path, const char* name, const EntryStat& root, const char* keep_only);

   private:
    void step();
    void enter(std::size_t parent, const char* leaf, const EntryStat& found, const char* keep);
    bool reopen();
    int open_level(std::size_t parent, const char* leaf, bool follow, Level* level,
                   EntryStat* opened);
    bool shed(std::size_t spare);
    void close_level(Level& level);
    void leave();
    void read_names(Level& level, const char* keep);
    bool on_the_way(const EntryStat& stat) const;
    void set_child(const Level& level, const char* leaf);
    std::string path_of(std::size_t level) const {
        return path_.substr(0, stack_[level].path_length);
    }
    void failed(Action action, const std::string& path, int err) {
        visitor_.before_report();
        messages_.report(action, path.c_str(), err);
        if (!warn_only_) messages_.set_failed();
        result_ = -1;
    }
    void failed(Msg message, const std::string& path) {
        visitor_.before_report();
        messages_.say(message, path.c_str());
        messages_.set_failed();
        result_ = -1;
    }

    WalkVisitor& visitor_;
    const bool follow_;
    const bool sort_;
    const std::size_t max_open_;
    const bool one_file_system_;
    const bool warn_only_;
    Messages& messages_;
    std::vector<Level> stack_;  // stack_[0] is the root, never closed while it is walked
    std::size_t open_ = 0;      // levels whose descriptor is open
    std::string path_;          // the path of the object at hand, as reports show it
    std::string name_;          // and its archived name
    int result_ = 0;
};

int Walker::run(const char* path, const char* name, const EntryStat& root, const char* keep_only) {
    path_ = path;
    name_ = name;
    Level level;
    level.path_length = path_.size();
    level.name_length = name_.size();
    EntryStat opened;
    // The caller saw a directory at `path`: what is opened there must be that directory.
    const int err = open_level(0, path, true, &level, &opened);
    if (err != 0) {
        failed(Action::open_directory, path_, err);
        return result_;
    }
    stack_.push_back(std::move(level));
    if (root.inode != 0 && !same_object(opened, root.holding_device, root.inode)) {
        failed(Msg::directory_replaced, path_);
        leave();
        return result_;
    }
    read_names(stack_.back(), keep_only);
    while (!stack_.empty())
        step();
    return result_;
}

// Visits the next name of the deepest directory, or leaves it when it has none left.
void Walker::step() {
    if (stack_.back().next == stack_.back().order.size()) {
        leave();
        return;
    }
    if (stack_.back().dir.handle == nullptr && !reopen()) return;
    const std::size_t index = stack_.size() - 1;
    Level& level = stack_[index];
    const char* leaf = level.names.data() + level.order[level.next++];
    set_child(level, leaf);
    if (visitor_.excluded(name_.c_str())) return;
    EntryStat stat;
    const WalkKind kind = platform_stat_in(&level.dir, leaf, follow_, &stat) == 0
                              ? walk_kind(stat)
                              : WalkKind::no_stat;
    DirectoryRule rule;
    if (kind == WalkKind::directory) {
        rule = visitor_.directory_rule(&level.dir, leaf, path_.c_str());
        if (rule.contents == DirectoryContents::left_out) return;
    }
    visitor_.visit(ObjectRef{&level.dir, leaf, path_.c_str(), name_.c_str()}, stat, kind);
    if (kind != WalkKind::directory || rule.contents == DirectoryContents::none) return;
    if (one_file_system_ && stat.holding_device != stack_[0].device) {
        visitor_.other_file_system(path_.c_str());
        return;
    }
    if (on_the_way(stat)) {
        failed(Msg::directory_loop, path_);
        return;
    }
    enter(index, leaf, stat, rule.contents == DirectoryContents::keep ? rule.keep : nullptr);
}

// Opens the directory `leaf` of level `parent`, found with attributes `found`, reads its
// names and makes it the deepest level.
void Walker::enter(std::size_t parent, const char* leaf, const EntryStat& found, const char* keep) {
    Level level;
    level.path_length = path_.size();
    level.name_length = name_.size();
    EntryStat opened;
    const int err = open_level(parent, leaf, follow_, &level, &opened);
    if (err != 0) {
        failed(Action::open_directory, path_, err);
        return;
    }
    stack_.push_back(std::move(level));
    if (found.inode != 0 && !same_object(opened, found.holding_device, found.inode)) {
        // Something else took its place since it was looked at.
        failed(Msg::directory_replaced, path_);
        leave();
        return;
    }
    read_names(stack_.back(), keep);
    while (open_ > max_open_ && shed(stack_.size() - 1)) {
    }
}

// Opens the deepest level again, and the closed ones above it, from the deepest open
// ancestor down, each by its name; each must still be the directory it was. A level that
// cannot be had again is reported, and it and those below it are left.
bool Walker::reopen() {
    const std::size_t deepest = stack_.size() - 1;
    std::size_t from = deepest;
    while (from > 0 && stack_[from].dir.handle == nullptr)
        --from;
    for (std::size_t i = from + 1; i <= deepest; ++i) {
        const Level& parent = stack_[i - 1];
        const char* leaf = parent.names.data() + parent.order[parent.next - 1];
        Level& level = stack_[i];
        EntryStat opened;
        const int err = open_level(i - 1, leaf, follow_, &level, &opened);
        bool same =
            err == 0 && (level.inode == 0 || same_object(opened, level.device, level.inode));
        if (!same) {
            const std::string path = path_of(i);
            if (err != 0) {
                failed(Action::open_directory, path, err);
            } else {
                failed(Msg::directory_replaced, path);
            }
            while (stack_.size() > i)
                leave();
            return false;
        }
        while (open_ > max_open_ && shed(i)) {
        }
    }
    return true;
}

// Opens `leaf` in level `parent` (the working directory when `level` is to be the root)
// into `level`, with `opened` its attributes; when descriptors run out, closes ancestors
// and tries again. Returns 0, or the error number.
int Walker::open_level(std::size_t parent, const char* leaf, bool follow, Level* level,
                       EntryStat* opened) {
    for (;;) {
        const SourceDir* base = stack_.empty() ? nullptr : &stack_[parent].dir;
        if (platform_open_source_dir(base, leaf, follow, &level->dir) == 0) break;
        const int err = platform_error();
        if (!platform_error_is_descriptor_limit(err) || stack_.empty() || !shed(parent)) {
            return err;
        }
    }
    ++open_;
    if (platform_stat_source_dir(&level->dir, opened) != 0) {
        const int err = platform_error();
        close_level(*level);
        return err;
    }
    if (level->inode == 0) {
        level->device = opened->holding_device;
        level->inode = opened->inode;
    }
    return 0;
}

// Closes the open level nearest the root, other than the root and `spare`. Returns false
// when there is none.
bool Walker::shed(std::size_t spare) {
    for (std::size_t i = 1; i < stack_.size(); ++i) {
        if (stack_[i].dir.handle == nullptr) continue;
        if (i == spare) return false;
        close_level(stack_[i]);
        return true;
    }
    return false;
}

void Walker::close_level(Level& level) {
    if (level.dir.handle == nullptr) return;
    // Only read from: closing cannot lose anything.
    (void)platform_close_source_dir(&level.dir);
    --open_;
}

void Walker::leave() {
    close_level(stack_.back());
    stack_.pop_back();
}

// Reads every name of `level` at once, so that its descriptor may be closed and opened
// again without losing the place; sorts them when asked. With `keep`, only that name.
void Walker::read_names(Level& level, const char* keep) {
    for (;;) {
        const char* name = platform_read_source_dir(&level.dir);
        if (name == nullptr) {
            const int err = platform_error();
            // What was read before the failure is still walked.
            if (err != 0) failed(Action::open_directory, path_of(stack_.size() - 1), err);
            break;
        }
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (keep != nullptr && std::strcmp(name, keep) != 0) continue;
        level.order.push_back(level.names.size());
        level.names.append(name);
        level.names.push_back('\0');
    }
    if (sort_) {
        const char* base = level.names.data();
        std::sort(level.order.begin(), level.order.end(), [base](std::size_t a, std::size_t b) {
            return std::strcmp(base + a, base + b) < 0;
        });
    }
}

// Whether `stat` is one of the directories on the way from the root.
bool Walker::on_the_way(const EntryStat& stat) const {
    for (const Level& level : stack_) {
        if (same_object(stat, level.device, level.inode)) return true;
    }
    return false;
}

void Walker::set_child(const Level& level, const char* leaf) {
    path_.resize(level.path_length);
    if (!path_.empty() && !is_path_separator(path_.back())) path_.push_back('/');
    path_.append(leaf);
    name_.resize(level.name_length);
    if (!name_.empty() && name_.back() != '/') name_.push_back('/');
    name_.append(leaf);
}

}  // namespace

WalkKind walk_kind(const EntryStat& stat) {
    switch (file_type(stat.mode)) {
        case TYPE_SYMLINK:
            return WalkKind::symlink;
        case TYPE_DIRECTORY:
            return WalkKind::directory;
        default:
            return WalkKind::file;
    }
}

int walk_tree(const char* path, const char* name, const EntryStat& root, WalkVisitor& visitor,
              const WalkOptions& options, Messages& messages, const char* keep_only) {
    Walker walker(visitor, options, messages);
    return walker.run(path, name, root, keep_only);
}
