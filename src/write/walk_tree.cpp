#include "write/walk_tree.h"

#include <cstdlib>
#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "platform/platform.h"

namespace {

void directory_failed(const char* path, int err) {
    report_failure_error("open directory", path, err);
    run_status = 1;
}

// Going back is what keeps every later relative name right: a run that cannot is over.
void return_to(const SavedDir* start) {
    if (platform_restore_cwd(start) != 0) fatal("chdir");
}

// A path buffer that only grows; `capacity` bytes at `text` (none while capacity is 0).
struct PathBuffer {
    char* text;
    std::size_t capacity;
};

// Makes room for `needed` bytes. Returns false when memory cannot be had.
bool reserve(PathBuffer* buffer, std::size_t needed) {
    if (needed <= buffer->capacity) return true;
    std::size_t capacity = buffer->capacity > 0 ? buffer->capacity : 256;
    while (capacity < needed)
        capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(buffer->text, capacity));
    if (grown == nullptr) return false;
    buffer->text = grown;
    buffer->capacity = capacity;
    return true;
}

int kind_of(const EntryStat* stat) {
    switch (file_type(stat->st_mode)) {
        case TYPE_SYMLINK:
            return WALK_SYMLINK;
        case TYPE_DIRECTORY:
            return WALK_DIR;
        default:
            return WALK_FILE;
    }
}

// Walks the working directory, whose text is `cwd`; `path` names it in reports.
int walk_entries(const char* path, const char* cwd, WalkCallback callback, int depth) {
    DirScan scan;
    if (platform_dir_open(&scan) != 0) {
        directory_failed(path, platform_error());
        return -1;
    }
    const std::size_t cwd_len = std::strlen(cwd);
    PathBuffer full{nullptr, 0};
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

        const std::size_t name_len = std::strlen(name);
        if (!reserve(&full, cwd_len + name_len + 2)) {
            report_failure("allocate memory ", name);
            run_status = 1;
            result = -1;
            continue;
        }
        std::memcpy(full.text, cwd, cwd_len);
        full.text[cwd_len] = '/';
        std::memcpy(full.text + cwd_len + 1, name, name_len + 1);

        const int kind = platform_stat(name, &stat) == 0 ? kind_of(&stat) : WALK_NO_STAT;
        const int status = callback(full.text, &stat, kind);
        if (status != 0) {
            result = status;
            break;
        }
        if (kind == WALK_DIR && depth != 0) {
            const int inner = walk_tree(full.text, callback, depth - 1);
            if (inner == -1) {
                result = -1;  // already reported; the rest of this level is still walked
            } else if (inner != 0) {
                result = inner;
                break;
            }
        }
    }
    std::free(full.text);
    if (platform_dir_close(&scan) != 0 && result == 0) result = -1;
    return result;
}

}  // namespace

int walk_tree(const char* path, WalkCallback callback, int depth) {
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
            result = walk_entries(path, cwd, callback, depth);
        }
        return_to(&start);
    }
    platform_release_cwd(&start);
    return result;
}
