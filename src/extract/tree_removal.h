// Removing a directory with everything in it, for --recursive-unlink: by names in their open
// parent, never through a symbolic link, so nothing outside the directory is touched.
#pragma once

#include "platform/platform.h"

/// Removes `name` in `dir` (a directory) with its contents, at most `depth` levels deep.
/// Returns 0, or -1 with the error of what could not be removed (the rest may be gone).
int remove_tree_at(DirHandle dir, const char* name, int depth);
