// The directory walker of create mode.
#pragma once

#include "common/entry_stat.h"

// Kinds of object handed to a walk callback.
inline constexpr int WALK_FILE = 0;     // neither a directory nor a symbolic link
inline constexpr int WALK_DIR = 1;      // a directory
inline constexpr int WALK_NO_STAT = 3;  // attributes unreadable: `stat` holds nothing valid
inline constexpr int WALK_SYMLINK = 4;  // a symbolic link, never followed

/// Called once for every object found, with its full path and attributes (valid only during
/// the call). With WALK_NO_STAT, platform_error() still holds the failed read's error.
/// A result other than 0 stops the whole walk.
using WalkCallback = int (*)(const char* path, const EntryStat* stat, int kind);

/// Visits everything inside the directory `path`, depth first, each directory before its
/// contents; enters at most `depth` further levels. A directory that cannot be entered or
/// enumerated is reported ("Could not open directory"), sets run_status and is passed over.
/// Returns 0 when everything was visited, -1 when something was passed over, otherwise the
/// first non-zero callback result. Always returns with the working directory it started in.
int walk_tree(const char* path, WalkCallback callback, int depth);
