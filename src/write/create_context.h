// What create mode keeps for the whole run: the archive and what it must not contain, the
// files with several names, the owners stored, the listing and the messages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/mode_change.h"
#include "common/name_transform.h"
#include "common/xattr_selection.h"
#include "format/posix_header.h"
#include "listing/lister.h"
#include "write/archive_output.h"
#include "write/attribute_records.h"
#include "write/backup_selection.h"
#include "write/file_read_ahead.h"
#include "write/hard_link_table.h"
#include "write/owner_names.h"
#include "write/removal_list.h"

struct CreateContext {
    Messages& messages;
    ArchiveOutput& output;
    Lister& lister;
    OwnerNames& owners;
    HardLinkTable hard_links;
    bool follow_links = false;  // 'h': archive what symbolic links point to
    bool has_mtime = false;     // --mtime: this time in every entry
    int64_t mtime = 0;
    // The archive file itself, never archived (inode 0: not a regular file, or unknown).
    uint64_t archive_device = 0;
    uint64_t archive_inode = 0;
    // The reads of the files whose entries come next; nullptr: each file is read when its
    // entry is written.
    FileReadAhead* read_ahead = nullptr;
    // Backups: unreadable files only warned of; the warnings silenced (WARN_* bits); the
    // files to remove once the archive is written (nullptr: none are).
    bool ignore_failed_read = false;
    unsigned quiet = 0;
    bool detect_holes = false;          // -S: files with holes go in as sparse entries
    SparseVersion sparse_version = {};  // --sparse-version: their layout in pax archives
    AttributeReading attributes = {};   // --xattrs, --acls, --selinux (none: nothing more archived)
    RemovalList* removals = nullptr;
    // Names: the transforms of stored names (nullptr: none); whether the listing shows the
    // stored names rather than the names found.
    const NameTransforms* transforms = nullptr;
    bool show_stored_names = false;
    // -P: names keep their leading '/' and "..". Without it, whether the run has said
    // that it removes them (once each).
    bool absolute_names = false;
    bool warned_root = false;
    bool warned_parents = false;
    // --mode: the change of every stored mode (nullptr: none), with the umask it applies
    // where it names nobody; --clamp-mtime: --mtime lowers only later times.
    const ModeChange* mode_change = nullptr;
    uint32_t umask = 0;
    bool clamp_mtime = false;
    // --format: the layout of the headers; --pax-option: records dropped (patterns) and
    // added ("KEY=VALUE\n" texts) in every extended header.
    ArchiveFormat format = ArchiveFormat::oldgnu;
    const std::vector<std::string>* pax_deletes = nullptr;
    const std::vector<std::pair<std::string, std::string>>* pax_records = nullptr;
};
