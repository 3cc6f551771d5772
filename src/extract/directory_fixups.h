// The modes and times of directories, kept until the last entry is extracted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "extract/extract_root.h"
#include "extract/owner_restore.h"

/// What one directory entry asks for its directory once the archive is read.
struct DirectoryFixup {
    std::string path;  // below the root, normalized
    bool set_mode = false;
    uint32_t mode = 0;  // permission bits, the umask already taken off
    OwnerStep owner;    // with set_mode (a directory the run made): its owner and special bits
    bool set_time = true;
    int64_t mtime = 0;
    uint32_t mtime_nsec = 0;
    EntryStat identity;  // device and inode of the directory the entry met or made
};

/// Collects the directory entries' modes and times and applies them at the end, deepest
/// first: files made inside a directory would change its time, and a directory without
/// write permission could take no more files.
class DirectoryFixups {
   public:
    void add(DirectoryFixup fixup) { list_.push_back(std::move(fixup)); }

    /// Applies every fixup, deepest first, one path's later entries after its earlier ones,
    /// to the directory that is still the one its entry met (never through a symbolic
    /// link). Reports what cannot be set; the status stays.
    void apply(ExtractRoot& root, Messages& messages);

   private:
    std::vector<DirectoryFixup> list_;
};
