#include "write/removal_list.h"

#include "platform/platform.h"

namespace {

bool same_as_archived(const EntryStat& now, const EntryStat& then) {
    if (now.inode != then.inode || now.holding_device != then.holding_device) return false;
    if (file_type(now.mode) != file_type(then.mode)) return false;
    // A directory changes as its contents go; a file must be as it was read.
    if (file_type(now.mode) == TYPE_DIRECTORY) return true;
    return now.size == then.size && now.mtime == then.mtime && now.ctime == then.ctime;
}

}  // namespace

void RemovalList::add(const std::string& path, const EntryStat& stat) {
    const bool absolute = !path.empty() && path[0] == '/';
    taken_.push_back({directory_.empty() || absolute ? path : directory_ + "/" + path, stat});
}

void RemovalList::remove_all(Messages& messages, bool quiet) {
    const DirHandle here = platform_open_root();
    if (here == NO_DIR) {
        messages.report_last_error(Action::delete_file, ".");
        messages.set_failed();
        return;
    }
    // Files first, in the order archived; then directories, the last archived (the
    // deepest) first, once what they held is gone.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t n = taken_.size(); n > 0; --n) {
            const Taken& one = pass == 0 ? taken_[taken_.size() - n] : taken_[n - 1];
            const bool directory = file_type(one.stat.mode) == TYPE_DIRECTORY;
            if (directory != (pass == 1)) continue;
            const char* path = one.path.c_str();
            EntryStat now;
            if (platform_stat_at(here, path, &now) != 0) {
                messages.report_last_error(Action::delete_file, path);
                messages.set_failed();
                continue;
            }
            if (!same_as_archived(now, one.stat)) {
                if (!quiet) messages.say(Msg::changed_not_removed, path);
                messages.set_failed();
                continue;
            }
            const int rc = directory ? platform_remove_empty_dir_at(here, path)
                                     : platform_unlink_at(here, path);
            if (rc != 0) {
                messages.report_last_error(Action::delete_file, path);
                messages.set_failed();
            }
        }
    }
    platform_close_dir(here);
}
