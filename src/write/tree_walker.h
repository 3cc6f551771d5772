// The directory walker of create mode.
#pragma once

#include "common/entry.h"
#include "common/messages.h"

/// Kinds of object handed to a walk visitor.
enum class WalkKind {
    file,       // neither a directory nor a symbolic link
    directory,  // a directory
    no_stat,    // attributes unreadable: the stat holds nothing valid
    symlink,    // a symbolic link, never followed
};

/// Called once for every object found.
class WalkVisitor {
   public:
    virtual ~WalkVisitor() = default;
    /// Takes one object: its full path and attributes (valid only during the call). With
    /// WalkKind::no_stat, platform_error() still holds the failed read's error. A result
    /// other than 0 stops the whole walk.
    virtual int visit(const char* path, const EntryStat& stat, WalkKind kind) = 0;
};

/// The kind of object `stat` describes.
WalkKind walk_kind(const EntryStat& stat);

/// Visits everything inside the directory `path`, depth first, each directory before its
/// contents; enters at most `depth` further levels. A directory that cannot be entered or
/// enumerated is reported ("Could not open directory"), makes the run fail and is passed
/// over. Returns 0 when everything was visited, -1 when something was passed over,
/// otherwise the first non-zero visitor result. Always returns with the working directory
/// it started in (ends the run when it cannot).
int walk_tree(const char* path, WalkVisitor& visitor, int depth, Messages& messages);
