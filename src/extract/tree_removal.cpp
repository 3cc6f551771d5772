#include "extract/tree_removal.h"

#include <string>
#include <vector>

#include "platform/file_stat.h"

int remove_tree_at(DirHandle dir, const char* name, int depth) {
    if (depth <= 0) return -1;
    std::vector<std::string> names;
    if (platform_list_dir_at(dir, name, &names) != 0) return -1;
    const DirHandle inside = platform_open_dir_at(dir, name);
    if (inside == NO_DIR) return -1;
    int rc = 0;
    for (const std::string& entry : names) {
        EntryStat there{};
        if (platform_stat_at(inside, entry.c_str(), &there) != 0) {
            rc = -1;
            break;
        }
        const bool directory = file_type(there.mode) == TYPE_DIRECTORY;
        const int removed = directory ? remove_tree_at(inside, entry.c_str(), depth - 1)
                                      : platform_unlink_at(inside, entry.c_str());
        if (removed != 0) {
            rc = -1;
            break;
        }
    }
    platform_close_dir(inside);
    if (rc != 0) return -1;
    return platform_remove_empty_dir_at(dir, name);
}
