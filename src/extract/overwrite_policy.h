// What extraction does with what already stands at an entry's name: the one place where
// --overwrite, -k, --skip-old-files, --keep-newer-files and --[no-]overwrite-dir are
// decided. Pure code: the extractor says what stands there, this says what to do.
#pragma once

#include <cstdint>

/// What to do with an existing non-directory where an entry goes.
enum class ExistingFile {
    replace,     // --overwrite (the default): the entry takes its place
    keep_old,    // -k: it stays, reported, status 1
    skip_old,    // --skip-old-files: it stays, silently
    keep_newer,  // --keep-newer-files: it stays when not older than the entry, with a warning
};

/// The run's policy.
struct OverwritePolicy {
    ExistingFile existing = ExistingFile::replace;
    bool overwrite_dir = true;            // an existing directory takes the archive's mode and time
    bool keep_directory_symlink = false;  // a link to a directory beneath the root stays
                                          // where the archive has a directory
    bool recursive_unlink = false;        // a directory that holds something is removed, with
                                          // its contents, where the archive has no directory
};

/// Whether a directory that holds something is removed, with what is in it, to make room
/// for an entry that is not a directory.
bool removes_directory_trees(const OverwritePolicy& policy);

/// Whether a directory that was there before the run takes the archive's mode and time: with
/// --overwrite-dir (the default), unless -k, --skip-old-files or --keep-newer-files keep
/// what is there.
bool existing_directory_changes(const OverwritePolicy& policy);

/// What stands at the name, as the extractor found it (not following a symbolic link).
enum class Standing {
    nothing,
    directory,
    directory_link,  // a symbolic link to a directory beneath the extraction root
    other,
};

/// Whether the extractor must look at what stands at the name before making an entry
/// (`directory`: a directory entry); when not, decide_overwrite() would say make.
bool needs_what_stands(const OverwritePolicy& policy, bool directory);

/// The decision for one entry.
enum class OverwriteAction {
    make,         // make the entry (replacing what is not a directory)
    keep_report,  // leave what is there; report it and fail the run
    keep_silent,  // leave what is there, nothing said
    keep_warn,    // leave what is there with the warning that it is newer
};

/// Decides for an entry (`directory`: it is a directory entry; `entry_mtime`) what happens
/// to what stands at its name (`there`, with its modification time `there_mtime`). A
/// directory entry meets an existing directory by using it (make).
OverwriteAction decide_overwrite(const OverwritePolicy& policy, bool directory, int64_t entry_mtime,
                                 Standing there, int64_t there_mtime);
