// The directory walker of create mode.
#pragma once

#include <cstddef>

#include "common/entry.h"
#include "common/messages.h"
#include "platform/platform.h"

/// Kinds of object handed to a walk visitor.
enum class WalkKind {
    file,       // neither a directory nor a symbolic link
    directory,  // a directory
    no_stat,    // attributes unreadable: the stat holds nothing valid
    symlink,    // a symbolic link, not followed
};

/// Where an object to archive is, and what it is called.
struct ObjectRef {
    const SourceDir* dir;  // the open directory that holds it; nullptr: the working directory
    const char* leaf;      // its name in `dir`
    const char* path;      // its path as the operand spells it, for reports
    const char* name;      // the name it is archived under
};

/// What a walk does with a directory it found.
enum class DirectoryContents {
    all,       // visits it and walks everything in it
    keep,      // visits it and, of its contents, only the name `keep`
    none,      // visits it, walks nothing in it
    left_out,  // neither visits nor walks it
};

struct DirectoryRule {
    DirectoryContents contents = DirectoryContents::all;
    const char* keep = nullptr;  // with DirectoryContents::keep
};

/// Takes what a walk finds.
class WalkVisitor {
   public:
    virtual ~WalkVisitor() = default;
    /// Whether the object to be archived as `name` is left out: neither looked at nor, for a
    /// directory, walked.
    virtual bool excluded(const char* name) = 0;
    /// Takes one object and its attributes (all valid only during the call). With
    /// WalkKind::no_stat, platform_error() still holds the failed read's error.
    virtual void visit(const ObjectRef& object, const EntryStat& stat, WalkKind kind) = 0;
    /// The walk is about to report something: what was visited before must be dealt with
    /// first, so that the report keeps its place among them.
    virtual void before_report() {}
    /// What to do with the directory `leaf` of `dir` (nullptr: the working directory),
    /// shown as `path`, before it is visited.
    virtual DirectoryRule directory_rule(const SourceDir* dir, const char* leaf, const char* path) {
        (void)dir;
        (void)leaf;
        (void)path;
        return DirectoryRule{};
    }
    /// The directory at `path` was visited but not entered: it is on another file system.
    virtual void other_file_system(const char* path) { (void)path; }
};

struct WalkOptions {
    bool follow_links = false;     // 'h': what symbolic links point to, directories walked
    bool sort_by_name = false;     // each directory's names in byte order (else as it lists them)
    std::size_t max_open = 64;     // directories held open at once (at least 3 are)
    bool one_file_system = false;  // directories on another file system than the root's
                                   // are visited, not entered
    bool failures_are_warnings = false;  // a directory that cannot be read is reported but
                                         // marks nothing failed
};

/// The kind of object `stat` describes.
WalkKind walk_kind(const EntryStat& stat);

/// Visits everything below the directory `path` (relative to the working directory, which
/// never changes), depth first, each directory before its contents, with no depth limit.
/// Objects are archived as `name`, a '/' and their path below `path` (bare when `name` is
/// empty); reports show `path` joined the same way. `root` is what the caller found at
/// `path`. A directory that cannot be opened or read, or that is one of its own ancestors
/// (through a link), is reported and passed over. Returns 0 when everything was visited,
/// -1 when something was passed over (the run is then marked failed).
/// With `keep_only`, only that name of the directory at `path` is walked.
int walk_tree(const char* path, const char* name, const EntryStat& root, WalkVisitor& visitor,
              const WalkOptions& options, Messages& messages, const char* keep_only = nullptr);
