#include "extract/directory_fixups.h"

#include <algorithm>
#include <vector>

namespace {

struct FixupOrder {
    std::size_t depth;     // slashes in the path
    std::size_t position;  // index in the list, which is archive order
};

std::size_t depth(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

void DirectoryFixups::apply(ExtractRoot& root, Messages& messages) {
    // Deepest first, and in archive order among the same depth: the order of the fixups is
    // sorted by (depth, position), which moves no path and needs no buffer of fixups.
    std::vector<FixupOrder> order;
    order.reserve(list_.size());
    for (std::size_t i = 0; i < list_.size(); ++i)
        order.push_back({depth(list_[i].path), i});
    std::sort(order.begin(), order.end(), [](const FixupOrder& a, const FixupOrder& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.position < b.position;
    });
    for (const FixupOrder& next : order) {
        const DirectoryFixup& fixup = list_[next.position];
        const char* path = fixup.path.c_str();
        Placement place;
        PlaceFailure failure;
        if (!root.place(fixup.path, false, &place, &failure)) {
            if (!failure.outside && platform_error_kind(failure.err) != ErrorKind::missing) {
                messages.report(Action::set_times, path, failure.err);
            }
            continue;
        }
        const DirRef dir =
            adopt_dir(platform_open_dir_to_change(place.dir->handle(), place.name.c_str()));
        if (dir == nullptr) {
            // A later entry may have put something else there, or taken it away.
            const ErrorKind kind = platform_error_kind(platform_error());
            if (kind != ErrorKind::missing && kind != ErrorKind::loop &&
                kind != ErrorKind::not_directory) {
                messages.report_last_error(Action::set_times, path);
            }
            continue;
        }
        EntryStat now{};
        if (platform_dir_stat(dir->handle(), &now) != 0) {
            messages.report_last_error(Action::set_times, path);
            continue;
        }
        // Another directory at the name now is none of this entry's business.
        if (now.holding_device != fixup.identity.holding_device ||
            now.inode != fixup.identity.inode) {
            continue;
        }
        // A directory that was there before the run keeps its owner and mode.
        if (fixup.set_mode && !finish_dir_owner_and_mode(dir->handle(), fixup.owner, true,
                                                         fixup.mode, messages, fixup.path)) {
            messages.set_failed();
        }
        if (fixup.set_time &&
            platform_dir_set_times(dir->handle(), fixup.mtime, fixup.mtime_nsec) != 0) {
            messages.report_last_error(Action::set_times, path);
        }
    }
    list_.clear();
}
