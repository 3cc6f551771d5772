// The snapshot file of GNU incremental dumps (its format 2): what a dump saw, so that the
// next one archives only what changed since. The first line names the format
// ("GNU tar-VERSION-2"); then, each field ended by a NUL, the time the dump began (seconds,
// nanoseconds) and for every directory: the NFS flag, its modification time (seconds,
// nanoseconds), device, inode, name and its dumpdir (see dumpdir.h), and a NUL that ends
// the record. Pure code over the file's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The first line this program writes. The number after the last '-' is the format's.
inline constexpr char SNAPSHOT_FORMAT_LINE[] = "GNU tar-1.35-2\n";

/// One directory that a dump saw.
struct SnapshotDirectory {
    bool nfs = false;  // on a network file system: its device number is not stable
    int64_t mtime = 0;
    uint32_t mtime_nsec = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string name;     // as archived, without a trailing '/'
    std::string dumpdir;  // its names as the dump found them, with the ending NUL
};

struct Snapshot {
    int64_t time = 0;  // when the dump began
    uint32_t time_nsec = 0;
    std::vector<SnapshotDirectory> directories;
};

/// Reads a snapshot file's bytes. Returns false when they are not a snapshot file of
/// format 2, or damaged (a number that is no number, a record cut short).
bool parse_snapshot(std::string_view text, Snapshot* out);

/// The bytes of the snapshot file of `snapshot`.
std::string format_snapshot(const Snapshot& snapshot);
