// How one regular file of an extraction is made: decided once, for the reader and the
// writer threads alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/entry.h"
#include "extract/open_dir.h"
#include "extract/owner_restore.h"

/// The permission bits extraction ever sets: set-id and sticky bits are never applied.
inline constexpr uint32_t PERMISSIONS = 0777;

/// Everything that decides how an entry's regular file is made, in the order it is done
/// (FileMaker carries it out):
///  1. create `name` in `dir` with `create_mode` (the umask applies); where the creation
///     fails, report "create file" and leave the entry out (status 1) — unless
///     `replace_in_way` and a link, FIFO or empty directory stands there: then clear the
///     name and try once more;
///  2. write the data, where `map` puts it when `sparse`; a write that fails ends the run;
///  3. a sparse file gets its `size` (the holes after the last stretch); failing ends the run;
///  4. `owner` (its owner and group when asked: failing is reported, the status becomes 1
///     and no set-id or sticky bit is set; then its extended attributes), and `mode`, set
///     on a file that was there already, on every file when `mode_always` (p: bits without
///     the umask), and with the special bits of `owner` once the owner is set; failing to
///     set the mode is reported and the run goes on;
///  5. the time `mtime` when `set_time`; failing is reported and the run goes on;
///  6. the close; failing ends the run.
/// Later steps that belong to the file go into this record and into FileMaker, nowhere
/// else: its owner and extended attributes between 3 and 4 (on the descriptor); what to do
/// with what stands at the name (keep it, skip the entry, keep a newer file, unlink first,
/// unlink a tree) as fields read by step 1, which the reader and a writer both run.
struct FilePlan {
    DirRef dir;
    std::string name;   // its last name, made in `dir`
    std::string shown;  // the entry's name as reports show it
    uint32_t create_mode = 0;
    bool replace_in_way = false;
    bool sparse = false;
    std::vector<SparseSegment> map;
    int64_t size = 0;
    uint32_t mode = 0;
    bool mode_always = false;
    OwnerStep owner;
    bool set_time = false;
    int64_t mtime = 0;
    uint32_t mtime_nsec = 0;
};
