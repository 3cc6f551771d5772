// The name transforms of a read run, applied to one entry's name and link target.
#pragma once

#include "common/entry.h"
#include "common/messages.h"
#include "common/name_transform.h"

/// Transforms the name of `entry` and its link target (a symbolic link's with the symlink
/// scope, a hard link's with the hard-link one). With `list_as_archived`, the listing keeps
/// showing the archive's names (Entry::listed_path). Says what the p rules ask for. Returns
/// false when the name became empty: the entry is then left out.
bool transform_entry(const NameTransforms& transforms, bool list_as_archived, Entry* entry,
                     Messages& messages);
