// What an incremental dump (-g, -G) decides: which directories are dumped whole, which
// files changed since the dump before, each directory's dumpdir, and the snapshot of this
// dump for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/entry.h"
#include "format/snapshot_file.h"
#include "platform/platform.h"

/// Tells which names of a directory are left out (--exclude): they are not dumped.
class NameExclusion {
   public:
    virtual ~NameExclusion() = default;
    /// Whether the object to be archived as `name` is left out.
    virtual bool excluded(const char* name) = 0;
};

class IncrementalDump {
   public:
    /// `previous`: the snapshot of the dump before, whose time and directories this dump
    /// compares with (none: level 0, everything is dumped). `start`: when this dump began,
    /// the time the next one compares with.
    IncrementalDump(std::optional<Snapshot> previous, int64_t start, uint32_t start_nsec);

    /// Whether the non-directory with attributes `stat`, archived as `name`, is dumped: it
    /// is in a directory dumped whole (new since the dump before), or its data or status
    /// changed since then.
    bool wanted(const std::string& name, const EntryStat& stat) const;

    /// Takes the directory `leaf` of `dir` (nullptr: the working directory), found with
    /// attributes `stat` and archived as `name` (without its '/'; "" for the working
    /// directory): reads its names and returns its dumpdir, which the snapshot keeps too.
    /// `follow`: symbolic links are followed ('h'). A directory that cannot be read gets
    /// an empty dumpdir; the walk reports it.
    std::string directory(const SourceDir* dir, const char* leaf, const std::string& name,
                          const EntryStat& stat, bool follow, NameExclusion& exclusion);

    /// The snapshot file's bytes for this dump: its time and the directories it took.
    std::string snapshot_text() const;

   private:
    bool changed(const EntryStat& stat) const;

    bool level_0_;
    int64_t since_ = 0;  // the dump before began then
    uint32_t since_nsec_ = 0;
    // The directories of the dump before, and their places there by name.
    Snapshot previous_;
    std::unordered_map<std::string, std::size_t> before_;
    // The directories of this dump dumped whole (new, or another directory than before).
    std::unordered_map<std::string, bool> whole_;
    Snapshot now_;
};
