// What backup scripts ask create mode to leave out or add: the settings of the options that
// choose by file system, by tag file, by time, and what is done with the files afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// How much of a directory that holds a tag file is left out.
enum class TagScope {
    contents,  // --exclude-tag: its contents, except the tag file itself
    under,     // --exclude-tag-under: everything in it (the directory is archived)
    all,       // --exclude-tag-all: the directory too
};

/// One tag file: the directory that holds it is left out, in part or whole.
struct ExcludeTag {
    std::string name;  // the tag file's name
    TagScope scope = TagScope::contents;
    bool needs_signature = false;  // CACHEDIR.TAG: counts only with its standard signature
};

/// Warnings that --warning=no-KEYWORD silences (bits of BackupSelection::quiet).
inline constexpr unsigned WARN_FILE_CHANGED = 1;    // file-changed
inline constexpr unsigned WARN_FILE_SHRANK = 2;     // file-shrank
inline constexpr unsigned WARN_IGNORE_ARCHIVE = 4;  // ignore-archive
inline constexpr unsigned WARN_FAILED_READ = 8;     // failed-read (with --ignore-failed-read)
inline constexpr unsigned WARN_CACHEDIR = 16;       // cachedir
inline constexpr unsigned WARN_XDEV = 32;           // xdev
inline constexpr unsigned WARN_FILE_REMOVED = 64;   // file-removed
inline constexpr unsigned WARN_ALL = 127;

/// The layout of sparse entries in pax archives (--sparse-version=MAJOR.MINOR): 0.0 and 0.1
/// keep the map in extended records, 1.0 at the start of the data.
struct SparseVersion {
    int major = 1;
    int minor = 0;
};

/// Reads "MAJOR[.MINOR]" (0.0, 0.1 or 1.0). False for any other text.
bool parse_sparse_version(const std::string& text, SparseVersion* version);

struct BackupSelection {
    bool one_file_system = false;     // directories on another file system are not entered
    bool recursion = true;            // --no-recursion: operands' directories not walked
    std::vector<ExcludeTag> tags;     // --exclude-tag*, --exclude-caches*
    bool has_newer = false;           // -N, --newer, --after-date, --newer-mtime
    int64_t newer = 0;                // files older than this (seconds) are left out
    bool newer_mtime_only = false;    // --newer-mtime: the status change time does not count
    bool ignore_failed_read = false;  // unreadable files are warnings, status 0
    bool remove_files = false;        // --remove-files
    bool sparse = false;              // -S, --sparse: files with holes as sparse entries
    unsigned quiet = 0;               // warnings silenced (WARN_* bits)
    SparseVersion sparse_version;     // --sparse-version: the pax layout of sparse entries
    bool vcs_ignores = false;         // --exclude-vcs-ignores: what .gitignore and kin list
};

/// Sets the bits of `*quiet` that the --warning keyword `keyword` asks for ("no-KEYWORD"
/// silences, "KEYWORD" speaks again; "all", "none"). False when GNU tar has no such keyword.
bool apply_warning_keyword(const std::string& keyword, unsigned* quiet);

/// The names that version control systems keep beside the files (--exclude-vcs), as
/// --exclude patterns.
const std::vector<std::string>& version_control_patterns();

/// The first bytes of a CACHEDIR.TAG file that marks a cache directory.
inline constexpr char CACHEDIR_SIGNATURE[] = "Signature: 8a477f597d28d172789f06886806bc55";
