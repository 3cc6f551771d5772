// Extraction of incremental dumps: the dumpdir of each directory entry says which names
// the directory held when it was dumped; what else stands there now is removed, and the
// directories it says were renamed are renamed first.
#include <map>

#include "extract/extractor.h"
#include "extract/tree_removal.h"
#include "format/dumpdir.h"
#include "format/tar_header.h"

namespace {

// The most bytes of one dumpdir held (a directory of millions of names).
constexpr int64_t DUMPDIR_MAX = int64_t{1} << 28;
constexpr int MOST_LEVELS = 4096;
// The name a directory has between two renames of a cycle.
constexpr char TEMPORARY_NAME[] = ".tar-incremental-rename";

}  // namespace

bool Extractor::begin_dumpdir(const Placement& place, const Entry& entry) {
    if (entry.has_dumpdir) {
        apply_dumpdir(place, entry.dumpdir);
        return false;
    }
    if (entry.typeflag != TYPE_FLAG_DUMPDIR || entry.data_size <= 0) return false;
    if (entry.data_size > DUMPDIR_MAX) {
        messages_.say(Msg::bad_dumpdir, shown_.c_str());
        messages_.set_failed();
        return false;
    }
    dumpdir_place_ = place;
    dumpdir_.clear();
    dumpdir_active_ = true;
    return true;
}

void Extractor::apply_dumpdir(const Placement& place, const std::string& data) {
    std::vector<DumpdirItem> items;
    if (!decode_dumpdir(data, &items)) {
        messages_.say(Msg::bad_dumpdir, shown_.c_str());
        messages_.set_failed();
        return;
    }
    std::map<std::string, char> listed;  // name: its letter
    // Renames that go round keep one directory under a name of their own meanwhile, in the
    // directory the 'X' names.
    std::string temporary;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DumpdirItem& item = items[i];
        if (item.kind == DUMPDIR_TEMPORARY) {
            temporary = item.name.empty() ? std::string() : item.name + "/";
            temporary += TEMPORARY_NAME;
        } else if (item.kind == DUMPDIR_RENAME_FROM && i + 1 < items.size() &&
                   items[i + 1].kind == DUMPDIR_RENAME_TO) {
            const std::string& from = item.name.empty() ? temporary : item.name;
            const std::string& to = items[i + 1].name.empty() ? temporary : items[i + 1].name;
            if (!from.empty() && !to.empty()) rename_listed(from, to);
            ++i;
        } else if (item.kind == DUMPDIR_IN_ARCHIVE || item.kind == DUMPDIR_NOT_DUMPED ||
                   item.kind == DUMPDIR_DIRECTORY) {
            listed[item.name] = item.kind;
        }
    }
    // The directory itself, never through a link at its name: what was made or met there.
    const DirRef dir =
        place.name.empty()
            ? place.dir
            : adopt_dir(platform_open_dir_at(place.dir->handle(), place.name.c_str()));
    if (dir == nullptr) return;  // its making was reported
    std::vector<std::string> names;
    if (platform_list_open_dir(dir->handle(), &names) != 0) {
        refuse(Action::open_directory, shown_.c_str(), platform_error());
        return;
    }
    // What is not listed goes, and so does what is there as another kind than listed (a
    // directory where the dump had a file, or the other way round): the entries that
    // follow make what the dump had.
    for (const std::string& name : names) {
        EntryStat there{};
        if (platform_stat_at(dir->handle(), name.c_str(), &there) != 0) continue;  // gone
        const bool directory = file_type(there.mode) == TYPE_DIRECTORY;
        const auto found = listed.find(name);
        if (found == listed.end() || (found->second == DUMPDIR_DIRECTORY) != directory) {
            remove_unlisted(dir, name, directory);
        }
    }
}

// Removes `name` of the directory `dir` (that of the current entry), with everything in it
// when it is a `directory`, by names in their open parents only.
void Extractor::remove_unlisted(const DirRef& dir, const std::string& name, bool directory) {
    const std::string shown = shown_.empty() || shown_ == "." || shown_ == "./"
                                  ? name
                                  : (shown_.back() == '/' ? shown_ : shown_ + "/") + name;
    if (settings_.verbose) messages_.say(Msg::deleting_unlisted, shown.c_str());
    const int removed = directory ? remove_tree_at(dir->handle(), name.c_str(), MOST_LEVELS)
                                  : platform_unlink_at(dir->handle(), name.c_str());
    if (removed != 0) {
        refuse(Action::delete_file, shown.c_str(), platform_error());
        return;
    }
    root_.forget(path_.empty() ? name : path_ + "/" + name);
}

// Renames the directory `from` to `to` (names of the archive), both beneath the root.
void Extractor::rename_listed(const std::string& from, const std::string& to) {
    std::string from_shown;
    std::string from_path;
    std::string to_shown;
    std::string to_path;
    if (!path_of(from, &from_shown, &from_path) || from_path.empty()) {
        refuse_name(Action::rename_directory, from_shown.c_str(), from_shown.c_str());
        return;
    }
    if (!path_of(to, &to_shown, &to_path) || to_path.empty()) {
        refuse_name(Action::rename_directory, to_shown.c_str(), to_shown.c_str());
        return;
    }
    Placement source;
    Placement target;
    PlaceFailure failure;
    if (!root_.place(from_path, false, &source, &failure)) {
        if (failure.outside) refuse_outside(Action::rename_directory, from_shown.c_str());
        return;  // otherwise there is nothing to rename
    }
    EntryStat there{};
    if (platform_stat_at(source.dir->handle(), source.name.c_str(), &there) != 0 ||
        file_type(there.mode) != TYPE_DIRECTORY) {
        return;  // nothing to rename, or no directory: the entries make what is wanted
    }
    if (!root_.place(to_path, true, &target, &failure)) {
        if (failure.outside) {
            refuse_outside(Action::rename_directory, to_shown.c_str());
        } else {
            refuse(Action::rename_directory, failure.path.c_str(), failure.err);
        }
        return;
    }
    // What stands at the new name is what the dump before had there: it gives way, unless
    // it is the directory itself.
    EntryStat standing{};
    if (platform_stat_at(target.dir->handle(), target.name.c_str(), &standing) == 0) {
        if (from_path == to_path || (standing.inode != 0 && standing.inode == there.inode &&
                                     standing.holding_device == there.holding_device)) {
            return;
        }
        const bool directory = file_type(standing.mode) == TYPE_DIRECTORY;
        const int removed =
            directory ? remove_tree_at(target.dir->handle(), target.name.c_str(), MOST_LEVELS)
                      : platform_unlink_at(target.dir->handle(), target.name.c_str());
        if (removed != 0) {
            refuse(Action::delete_file, to_shown.c_str(), platform_error());
            return;
        }
        root_.forget(to_path);
    }
    if (settings_.verbose) messages_.say(Msg::renaming_directory, from_shown, to_shown);
    if (platform_rename_at(source.dir->handle(), source.name.c_str(), target.dir->handle(),
                           target.name.c_str()) != 0) {
        refuse(Action::rename_directory, from_shown.c_str(), platform_error());
        return;
    }
    root_.forget(from_path);
    root_.forget(to_path);
}
