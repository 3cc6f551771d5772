// The entry writer of create mode: one file system object into the archive.
#pragma once

#include "common/entry.h"
#include "write/create_context.h"
#include "write/tree_walker.h"

/// Archives `object` with attributes `stat` (`kind` as the walker gives it): long records,
/// header, data and block fill, and its listing line. The archive file itself is left out
/// with a warning. Returns 0 when the object was dealt with (archived, or reported and left
/// out), 1 for a socket (reported, nothing written). Write failures end the run.
int add_entry(CreateContext& context, const ObjectRef& object, const EntryStat& stat,
              WalkKind kind);
