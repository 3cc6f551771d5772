// --remove-files: the files archived, removed once the archive is written.
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"
#include "platform/file_stat.h"

/// The objects archived whole in this run, with the attributes they were archived with.
/// Nothing is removed before remove_all(), which the driver calls once the archive is
/// written and closed.
class RemovalList {
   public:
    /// The directory that later relative paths are relative to (the working directory, as
    /// an absolute path, when the run starts and after each -C).
    void set_directory(std::string directory) { directory_ = std::move(directory); }
    /// Takes the object at `path` (relative to the directory set), archived with `stat`.
    void add(const std::string& path, const EntryStat& stat);
    /// Removes every object taken that is still as it was archived, files first and then
    /// directories, deepest first; one that changed since (or a directory that is not
    /// empty) is kept and reported. A failure makes the status 1.
    void remove_all(Messages& messages, bool quiet);

   private:
    struct Taken {
        std::string path;
        EntryStat stat;
    };
    std::string directory_;
    std::vector<Taken> taken_;
};
