#include "extract/overwrite_policy.h"

bool existing_directory_changes(const OverwritePolicy& policy) {
    return policy.overwrite_dir && policy.existing == ExistingFile::replace;
}

bool removes_directory_trees(const OverwritePolicy& policy) {
    return policy.recursive_unlink;
}

bool needs_what_stands(const OverwritePolicy& policy, bool directory) {
    return policy.existing != ExistingFile::replace || (directory && policy.keep_directory_symlink);
}

OverwriteAction decide_overwrite(const OverwritePolicy& policy, bool directory, int64_t entry_mtime,
                                 Standing there, int64_t there_mtime) {
    if (there == Standing::nothing) return OverwriteAction::make;
    // --keep-directory-symlink: the link stays, and what is below it goes where it leads.
    if (directory && there == Standing::directory_link && policy.keep_directory_symlink) {
        return OverwriteAction::keep_silent;
    }
    if (there == Standing::directory_link) there = Standing::other;
    // Directories meet: the existing one is used (--overwrite-dir decides its attributes).
    if (directory && there == Standing::directory) return OverwriteAction::make;
    switch (policy.existing) {
        case ExistingFile::replace:
            return OverwriteAction::make;
        case ExistingFile::keep_old:
            return OverwriteAction::keep_report;
        case ExistingFile::skip_old:
            return OverwriteAction::keep_silent;
        case ExistingFile::keep_newer:
            // A directory in the way is no newer file: it is replaced as always.
            if (there == Standing::directory) return OverwriteAction::make;
            return there_mtime >= entry_mtime ? OverwriteAction::keep_warn : OverwriteAction::make;
    }
    return OverwriteAction::make;
}
