#include "write/incremental_dump.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "format/dumpdir.h"

namespace {

// The snapshot names the working directory "."; the walk knows it as "".
std::string snapshot_name(const std::string& name) {
    return name.empty() ? std::string(".") : name;
}

std::string parent_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string child_name(const std::string& directory, const char* leaf) {
    return directory.empty() ? std::string(leaf) : directory + "/" + leaf;
}

}  // namespace

IncrementalDump::IncrementalDump(std::optional<Snapshot> previous, int64_t start,
                                 uint32_t start_nsec)
    : level_0_(!previous.has_value()) {
    now_.time = start;
    now_.time_nsec = start_nsec;
    if (!previous) return;
    previous_ = std::move(*previous);
    since_ = previous_.time;
    since_nsec_ = previous_.time_nsec;
    for (std::size_t i = 0; i < previous_.directories.size(); ++i) {
        // GNU tar names what is below an operand "." as "./NAME"; this program as "NAME".
        std::string name = previous_.directories[i].name;
        if (name == ".") name.clear();
        if (name.rfind("./", 0) == 0) name.erase(0, 2);
        before_[name] = i;
    }
}

// Whether the data or the status of the object changed since the dump before began.
bool IncrementalDump::changed(const EntryStat& stat) const {
    const auto not_before = [this](int64_t sec, uint32_t nsec) {
        return sec > since_ || (sec == since_ && nsec >= since_nsec_);
    };
    return not_before(stat.mtime, stat.mtime_nsec) || not_before(stat.ctime, stat.ctime_nsec);
}

bool IncrementalDump::wanted(const std::string& name, const EntryStat& stat) const {
    if (level_0_) return true;
    const auto found = whole_.find(parent_of(name));
    if (found != whole_.end() && found->second) return true;
    return changed(stat);
}

std::string IncrementalDump::directory(const SourceDir* dir, const char* leaf,
                                       const std::string& found_name, const EntryStat& stat,
                                       bool follow, NameExclusion& exclusion) {
    std::string name = found_name;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (name == ".") name.clear();
    // A directory the dump before did not see, or saw as another one (its device and
    // inode differ: made again, or renamed into the name), is dumped whole.
    bool whole = level_0_;
    if (!whole) {
        const auto found = before_.find(name);
        const SnapshotDirectory* seen =
            found == before_.end() ? nullptr : &previous_.directories[found->second];
        whole = seen == nullptr || seen->inode != stat.inode ||
                (!seen->nfs && seen->device != stat.holding_device);
    }
    whole_[name] = whole;

    std::vector<DumpdirItem> items;
    SourceDir opened;
    if (platform_open_source_dir(dir, leaf, follow, &opened) == 0) {
        std::vector<std::string> names;
        for (;;) {
            const char* entry = platform_read_source_dir(&opened);
            if (entry == nullptr) break;
            if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
            names.emplace_back(entry);
        }
        std::sort(names.begin(), names.end());
        for (std::string& entry : names) {
            EntryStat found;
            if (platform_stat_in(&opened, entry.c_str(), follow, &found) != 0) continue;
            char kind = DUMPDIR_DIRECTORY;
            if (file_type(found.mode) != TYPE_DIRECTORY) {
                // What is left out is not in the archive, and stays where it is restored.
                const bool dumped = !exclusion.excluded(child_name(name, entry.c_str()).c_str()) &&
                                    (whole || changed(found));
                kind = dumped ? DUMPDIR_IN_ARCHIVE : DUMPDIR_NOT_DUMPED;
            }
            items.push_back(DumpdirItem{kind, std::move(entry)});
        }
        // Only read from: closing cannot lose anything.
        (void)platform_close_source_dir(&opened);
    }
    SnapshotDirectory record;
    record.mtime = stat.mtime;
    record.mtime_nsec = stat.mtime_nsec;
    record.device = stat.holding_device;
    record.inode = stat.inode;
    record.name = snapshot_name(name);
    record.dumpdir = encode_dumpdir(items);
    now_.directories.push_back(record);
    return record.dumpdir;
}

std::string IncrementalDump::snapshot_text() const {
    return format_snapshot(now_);
}
