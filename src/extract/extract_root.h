// Finding where an entry is made: its parent directory, opened beneath the extraction root,
// and its last name. Making the entry is a separate step (see extractor.h), which needs
// nothing from here but the placement.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "common/entry.h"
#include "extract/open_dir.h"
#include "extract/parent_cache.h"

/// Where a name is made: the open parent directory and the last component.
struct Placement {
    DirRef dir;
    std::string name;
};

/// Why a parent directory could not be opened or made.
struct PlaceFailure {
    bool outside = false;  // the way leaves the root (through a symbolic link)
    std::string path;      // otherwise: the directory that failed, below the root
    int err = 0;           // and the error number
};

/// Told before the root resolves names in the file system (a parent it does not hold open):
/// functions and the context they are given, as the message gate has them.
struct LookupGuard {
    void* context = nullptr;
    /// Called before the names of `parent` are looked up (or directories made on the way)
    /// beneath `root`. Returns the directory when it resolved `parent` itself; else the root
    /// resolves it as usual.
    DirRef (*resolve_first)(void* context, const DirRef& root, const std::string& parent) = nullptr;
    /// Called before a symbolic link met on the way to a parent is followed.
    void (*link_ahead)(void* context) = nullptr;
    /// The directory `made` was made now at `name` in `in` (at `path` beneath the root), on
    /// the way to a parent.
    void (*made_on_the_way)(void* context, const DirRef& in, const std::string& name,
                            const std::string& path, const DirRef& made) = nullptr;
};

/// The extraction root, opened once, and the directories found or made below it. Paths
/// are relative, their components separated by single '/', none of them empty, "." or "..".
class ExtractRoot {
   public:
    /// Opens the working directory as the root, or with `file_system_root` (-P) the file
    /// system's root; ok() tells whether that worked.
    explicit ExtractRoot(bool file_system_root = false);

    bool ok() const { return root_ != nullptr; }
    /// The root directory itself.
    const DirRef& root() const { return root_; }

    /// Finds the parent of `path` (not empty) and its last name. With `make`, missing
    /// directories on the way are made (mode 0777 less the umask). Symbolic links on the
    /// way are followed only beneath the root. Returns false and fills `failure`.
    bool place(const std::string& path, bool make, Placement* out, PlaceFailure* failure);

    /// Forgets what is known of `path` and below it: the run put something new there.
    void forget(const std::string& path) { cache_.forget(path); }
    /// Keeps `dir` open as the directory of `path` (one the run just made there).
    void keep(const std::string& path, DirRef dir) { cache_.put(path, std::move(dir)); }
    /// Tells `guard` (nullptr: nobody) of every lookup from now on; it outlives its use.
    void set_guard(const LookupGuard* guard) { guard_ = guard; }

    /// Records that this run made the directory `stat` describes (its device and inode).
    void remember_made(const EntryStat& stat) { made_.insert({stat.holding_device, stat.inode}); }
    /// Whether this run made the directory `stat` describes.
    bool made(const EntryStat& stat) const {
        return made_.count({stat.holding_device, stat.inode}) != 0;
    }

   private:
    DirRef open_parent(const std::string& parent, bool make, PlaceFailure* failure);
    DirRef step(const DirRef& from, const std::string& parent, std::size_t end, bool make,
                PlaceFailure* failure);

    DirRef root_;
    ParentCache cache_;
    const LookupGuard* guard_ = nullptr;
    std::set<std::pair<uint64_t, uint64_t>> made_;  // directories made by this run
};
