#include "write/tree_walker.h"

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

class Walk {
   public:
    Walk(WalkVisitor& visitor, Messages& messages) : visitor_(visitor), messages_(messages) {}

    int tree(const char* path, int depth);

   private:
    int entries(const char* path, const char* cwd, int depth);
    void directory_failed(const char* path, int err) {
        messages_.report(Action::open_directory, path, err);
        messages_.set_failed();
    }

    WalkVisitor& visitor_;
    Messages& messages_;
};

// Walks the working directory, whose text is `cwd`; `path` names it in reports.
int Walk::entries(const char* path, const char* cwd, int depth) {
    DirScan scan;
    if (platform_dir_open(&scan) != 0) {
        directory_failed(path, platform_error());
        return -1;
    }
    const std::size_t cwd_len = std::strlen(cwd);
    std::string full;
    EntryStat stat{};
    int result = 0;
    for (;;) {
        const char* name = platform_dir_next(&scan);
        if (name == nullptr) {
            const int err = platform_error();
            if (err != 0) {
                directory_failed(path, err);
                result = -1;
            }
            break;
        }
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

        full.assign(cwd, cwd_len);
        full.push_back('/');
        full.append(name);

        const WalkKind kind = platform_stat(name, &stat) == 0 ? walk_kind(stat) : WalkKind::no_stat;
        const int status = visitor_.visit(full.c_str(), stat, kind);
        if (status != 0) {
            result = status;
            break;
        }
        if (kind == WalkKind::directory && depth != 0) {
            const int inner = tree(full.c_str(), depth - 1);
            if (inner == -1) {
                result = -1;  // already reported; the rest of this level is still walked
            } else if (inner != 0) {
                result = inner;
                break;
            }
        }
    }
    if (platform_dir_close(&scan) != 0 && result == 0) result = -1;
    return result;
}

int Walk::tree(const char* path, int depth) {
    SavedDir start;
    if (platform_save_cwd(&start) != 0) {
        directory_failed(path, platform_error());
        return -1;
    }
    int result = -1;
    if (platform_chdir(path) != 0) {
        directory_failed(path, platform_error());
    } else {
        char cwd[PLATFORM_PATH_MAX + 1];
        if (platform_getcwd(cwd, sizeof cwd) != 0) {
            directory_failed(path, platform_error());
        } else {
            result = entries(path, cwd, depth);
        }
        // Going back is what keeps every later relative name right: a run that cannot is over.
        if (platform_restore_cwd(&start) != 0) {
            messages_.fatal(Msg::chdir_failed, path, platform_error_text(platform_error()));
        }
    }
    platform_release_cwd(&start);
    return result;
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

int walk_tree(const char* path, WalkVisitor& visitor, int depth, Messages& messages) {
    Walk walk(visitor, messages);
    return walk.tree(path, depth);
}
