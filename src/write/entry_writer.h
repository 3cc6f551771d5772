// The entry writer of create mode: one file system object into the archive.
#pragma once

#include <string>

#include "common/entry.h"
#include "write/create_context.h"
#include "write/tree_walker.h"

/// Where the data of a regular file comes from when its entry is written.
enum class DataOrigin {
    open_later,  // opened then, through `dir` and `leaf` (the walk is still at the object)
    opened,      // open on `fd`
    read_ahead,  // the oldest read of the context's file read-ahead not yet taken
    failed,      // opening it failed with `open_error`
    none,        // nothing to open: no regular file, or no data (a hard link, the archive)
};

/// An object as the walk found it, with everything of it that only its directory can give,
/// so that its entry may be written after the walk has gone on.
struct PreparedEntry {
    std::string path;  // as reports show it
    std::string name;  // the name it is archived under
    EntryStat stat;    // as found; nothing valid with WalkKind::no_stat
    WalkKind kind = WalkKind::file;
    int stat_error = 0;  // WalkKind::no_stat: why the attributes could not be read
    std::string link;    // a symbolic link's target
    int link_error = 0;  // reading the target failed with this error number
    DataOrigin source = DataOrigin::none;
    int fd = -1;  // DataOrigin::opened; the entry's until its data is written
    int open_error = 0;
    const SourceDir* dir = nullptr;  // DataOrigin::open_later: where the object is
    const char* leaf = nullptr;
    // The records of the attributes of anything but a regular file (those are read from
    // its descriptor when its entry is written), once read_attributes_in() has read them.
    bool attributes_read = false;
    std::string attribute_records;
    // Incremental dumps: a directory's dumpdir, stored as its data ('D') or, in pax
    // archives, as a GNU.dumpdir record.
    bool has_dumpdir = false;
    std::string dumpdir;
};

/// Takes what writing `object` (with attributes `stat`, `kind` as the walker gives it) needs
/// of its directory: the error of a failed stat, a symbolic link's target. A regular file is
/// left to be opened when written (DataOrigin::open_later); the caller may open it first.
void prepare_entry(const ObjectRef& object, const EntryStat& stat, WalkKind kind,
                   PreparedEntry* entry);

/// Reads the attributes that the run archives (--xattrs, --acls, --selinux) of an entry
/// that is not a regular file, while its directory is open, into its attribute_records.
void read_attributes_in(const CreateContext& context, PreparedEntry& entry);

/// Whether `entry` will be archived with data read from the file, as far as can be told
/// before the entries before it are written: a regular file that is not the archive and
/// not a second name of a file already archived.
bool wants_file_data(const CreateContext& context, const PreparedEntry& entry);

/// Archives `entry`: long records, header, data and block fill, and its listing line; reports
/// what went wrong when it was prepared, where a walk that writes each object at once would.
/// The archive file itself is left out with a warning. Closes the entry's descriptor, and
/// takes and releases its read-ahead. Returns 0 when the object was dealt with (archived, or
/// reported and left out), 1 for a socket (reported, nothing written). Write failures, and
/// files that end early or cannot be read, end the run.
int write_entry(CreateContext& context, PreparedEntry& entry);
