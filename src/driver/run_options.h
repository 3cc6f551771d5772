// The parsed command line: what one run of the program does. Const once parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/compression.h"
#include "common/mode_change.h"
#include "common/name_pattern.h"
#include "common/name_quoting.h"
#include "common/name_transform.h"
#include "common/xattr_selection.h"
#include "extract/overwrite_policy.h"
#include "format/posix_header.h"
#include "listing/checkpoints.h"
#include "listing/lister.h"
#include "volume/volume_script.h"
#include "write/backup_selection.h"
#include "write/owner_override.h"

/// The command of a run.
enum class RunMode {
    create,
    extract,
    list,
    // Operations on an archive that exists.
    append,          // r: the operands added after the last entry
    update,          // u: the operands newer than their entries added
    catenate,        // A: the entries of other archives added
    delete_members,  // --delete: the members named taken out
    diff,            // d: every entry compared with the file system
    test_label,      // --test-label: the volume label shown or tested
};

/// Whether `mode` archives file system objects as create mode does (c, r, u), taking its
/// operands as names to archive.
inline bool archives_objects(RunMode mode) {
    return mode == RunMode::create || mode == RunMode::append || mode == RunMode::update;
}

/// One operand of create mode, in command-line order: a name to archive, a "-C DIR" that
/// changes the directory for the operands after it, or a -T list whose names stand here.
struct CreateOperand {
    bool change_dir;          // true: `text` is a directory to change to
    std::string text;         // the name as given, the directory, or the list
    bool files_from = false;  // true: `text` is a -T list ("-": standard input)
};

struct RunOptions {
    RunMode mode = RunMode::list;
    int verbosity = 0;         // the number of 'v' letters
    std::string archive_name;  // the archive argument ('f')

    // Compression. Reading chooses the decoder by the input's first bytes whatever is asked;
    // create mode writes what was asked for, or (auto_compress) what the name's suffix says.
    Compression compression = Compression::none;
    bool auto_compress = false;  // 'a'
    int level = -1;              // --level: -1 for the format's default
    int threads = 0;             // --threads: 0 for the online CPUs

    // Extraction.
    bool unlink_first = false;       // 'U': delete each file before extracting it
    bool keep_old_files = false;     // 'k': never overwrite an existing file
    OverwritePolicy overwrite;       // what extraction does with what is there (the last
                                     // of k and the --overwrite options counts)
    bool keep_file_times = false;    // 'm': do not set file times
    bool exact_permissions = false;  // 'p': modes as archived, the umask not applied
    bool to_stdout = false;          // 'O': file data to standard output
    bool has_change_dir = false;     // read modes: "-C DIR" (the last one counts)
    std::string change_dir;

    // Selection (read modes), and exclusion (every mode).
    std::vector<NamePattern> members;   // read modes: names or wildcards to extract or list
    std::vector<NamePattern> excludes;  // --exclude patterns
    int strip_components = 0;           // --strip-components

    // Create mode.
    std::vector<CreateOperand> operands;  // names and directory changes, in order
    bool dereference = false;             // 'h': archive what symbolic links point to
    std::vector<std::string> files_from;  // -T / --files-from lists ("-": standard input),
                                          // also among `operands` at their places
    bool null_separated = false;          // --null: -T lists are NUL-separated
    bool sort_by_name = false;            // --sort=name
    bool has_mtime = false;               // --mtime: this time in every entry
    int64_t mtime = 0;
    OwnerOverride owner;         // --owner
    OwnerOverride group;         // --group
    bool numeric_owner = false;  // --numeric-owner: no user and group names

    // Backups (create mode): file systems, tag files, times, removal, warnings.
    BackupSelection backup;
    // Backups (extraction): owners and modes. Root restores owners and exact modes unless
    // told not to; others only when asked.
    bool same_owner = false;           // --same-owner
    bool no_same_owner = false;        // --no-same-owner, 'o'
    bool no_same_permissions = false;  // --no-same-permissions: the umask applies as root
    // Extended attributes (create and extraction): --xattrs and its patterns.
    XattrSettings xattrs;
    // Names: transforms (--transform, -s) of stored, extracted or listed names.
    std::shared_ptr<NameTransforms> transforms;  // nullptr: none
    bool show_transformed_names = false;         // listings show names after the transforms
    bool absolute_names = false;                 // -P: names keep a leading '/' and ".."

    // Stored modes and times: --mode, --clamp-mtime.
    std::shared_ptr<ModeChange> mode_change;  // nullptr: modes as found
    bool clamp_mtime = false;                 // --mtime lowers later times only

    // Archive formats: --format, --pax-option.
    ArchiveFormat format = ArchiveFormat::oldgnu;
    std::vector<std::string> pax_deletes;                          // delete=PATTERN
    std::vector<std::pair<std::string, std::string>> pax_records;  // KEY=VALUE, KEY:=VALUE

    // Network and display.
    std::string ca_file;  // --cacert: certificates to trust for https
    uint64_t memory_limit =
        0;  // --memory-limit: bytes an xz encoder's threads may take (0: 256 MiB)
    int network_timeout = 60;  // --timeout: seconds a connection or a stalled transfer may take
    int connections = 4;       // --connections: parallel ranges of a large remote archive (1: one)
    bool progress = true;      // --no-progress turns the progress display off

    // --seekable: a compressed archive in independent frames that begin at entry boundaries
    bool seekable = false;
    uint64_t seekable_frame = 0;  // --seekable=SIZE: where pieces end (0: the format's own)

    // Operations on an archive that exists.
    bool verify = false;               // 'W': create mode reads the archive back and compares it
    bool multi_volume = false;         // 'M': the archive is split over volumes
    uint64_t tape_length = 0;          // -L: bytes of a volume (0: no limit)
    std::vector<std::string> volumes;  // the archive names of more -f options, in order
    std::string volume_script;         // -F: run at the end of each volume ("": none)
    std::string volno_file;            // --volno-file: gets the last volume's number
    bool has_label = false;            // -V: create mode writes this volume label first; read modes
    std::string label;                 // check that the archive begins with one matching it

    // The command line as GNU tar and bsdtar users spell it.
    std::vector<NamePattern> member_lists;        // read modes: -T lists of member operands, each
                                                  // with the matching rules where it stood
    int occurrence = 0;                           // --occurrence=N: only the Nth of each member
    int blocking_factor = 20;                     // -b / --record-size: records of N blocks
    bool ignore_zeros = false;                    // -i: zero blocks do not end the archive
    std::string compress_program;                 // -I PROG run as a program; empty: none
    bool full_time = false;                       // --full-time: seconds and the whole date
    bool utc = false;                             // --utc: times in UTC
    bool block_numbers = false;                   // -R: "block N: " before listed lines
    QuotingStyle quoting = QuotingStyle::escape;  // --quoting-style
    bool totals = false;                          // --totals: bytes written or read, at the end
    bool has_one_top_level = false;               // --one-top-level[=DIR]: extract below DIR,
    std::string one_top_level;                    // or the archive's name without suffixes
    std::string to_command;                       // --to-command: files' data piped to it
    std::string index_file;                       // --index-file: the verbose listing's file
    bool totals_on_signal = false;                // --totals=SIGNAL: also whenever SIGNAL comes
    int checkpoint = 0;                           // --checkpoint[=N]: every N records (0: none)
    std::vector<CheckpointAction> checkpoint_actions;  // --checkpoint-action, in order

    // Incremental dumps: -g FILE, -G, and --level with them (the dump's level).
    bool incremental = false;   // -g or -G: directories as dumpdirs, both ways
    bool has_snapshot = false;  // -g: the snapshot file read and written by create
    std::string snapshot;
    bool incremental_level_0 = false;  // --level=0 with -g: everything, whatever it holds
};

/// The listing's quoting, owners and times as the options ask.
ListingStyle listing_style(const RunOptions& options);

/// What the -F script is told of the run: its operation, records and format, as GNU tar
/// names them.
VolumeScript volume_script_of(const RunOptions& options);
