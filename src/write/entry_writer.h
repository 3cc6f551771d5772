// The entry writer of create mode: one file system object into the archive.
#pragma once

#include "common/entry.h"
#include "write/create_context.h"
#include "write/tree_walker.h"

/// Archives the object at `path` with attributes `stat` (`kind` as the walker gives it):
/// long records, header, data and block fill, and its listing line. Returns 0 when the
/// object was dealt with (archived, or reported and left out), 1 for a socket (reported,
/// nothing written). Write failures end the run.
int add_entry(CreateContext& context, const char* path, const EntryStat& stat, WalkKind kind);
