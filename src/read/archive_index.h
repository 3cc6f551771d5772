// The index of an archive: where each entry and each decoder checkpoint lies, so that one
// member can be read without decoding everything before it. A small file of text lines (the
// format is described in the manual page under "THE ARCHIVE INDEX"): a head that a reader
// takes first, then the checkpoints' windows, of which it reads only those it uses.
//
//   tinytar-index 2
//   head 1234                        the head's length: this line through "end"
//   size 10485760                    the archive's size in bytes (-1: not known)
//   time 1767225600.000000000        a local archive's modification time, or
//   etag "abc"                       a remote one's ETag and Last-Modified (escaped texts)
//   last-modified Thu,%201%20Jan...
//   compression gzip                 none, gzip, bzip2, xz, zstd, ...
//   checkpoint OUT IN BITS AT LENGTH decoding can start at IN (compressed) for OUT (decoded)
//                                    with the LENGTH bytes AT bytes after the head (a gzip
//                                    window, deflated); LENGTH 0: a fresh start of the
//                                    decoder (a stream or frame begins)
//   entry HEADER DATA SIZE END TYPE NAME [LINK]
//   end
//   <the windows>
//
// Version 1 (still read) had no head line and each window after its checkpoint line
// ("checkpoint OUT IN BITS LENGTH", the bytes, a newline). Numbers are decimal; texts are
// escaped: bytes up to ' ', '%' and 127 as %XX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/compression.h"

/// A place where decoding can start.
struct IndexCheckpoint {
    int64_t out = 0;          // its offset in the decoded stream
    int64_t in = 0;           // the offset of the first compressed byte to read from
    int bits = 0;             // gzip: bits of the byte before `in` that belong to what follows
    std::string window;       // gzip: the 32 KiB before `out`, deflated; empty: a fresh start
                              // (or not read yet: window_size > 0)
    int64_t window_at = 0;    // where its window lies in the index file, after the head
    int64_t window_size = 0;  // its length there; 0: none
};

/// Whether decoding from `point` needs a window (read already or not).
inline bool has_window(const IndexCheckpoint& point) {
    return !point.window.empty() || point.window_size > 0;
}

/// One entry of the archive, offsets in the decoded stream.
struct IndexEntry {
    int64_t header = 0;  // its first header block (long-name and extended headers included)
    int64_t data = 0;    // its data
    int64_t size = 0;    // the data's size in the archive
    int64_t end = 0;     // the next entry's first header block
    char type = '0';     // its header's typeflag ('g': a global header of its own)
    std::string name;    // as archived
    std::string link;    // a link's target, or empty
};

struct ArchiveIndex {
    int64_t size = -1;  // the archive's size, or -1
    bool has_time = false;
    int64_t time = 0;  // a local archive's modification time
    uint32_t time_nsec = 0;
    std::string etag;           // a remote archive's validators
    std::string last_modified;  //
    Compression compression = Compression::none;
    std::vector<IndexCheckpoint> checkpoints;  // by `out`, the first at 0
    std::vector<IndexEntry> entries;           // in archive order
};

/// The index as its file holds it (the current version).
std::string format_archive_index(const ArchiveIndex& index);

/// Reads an index file's text: a version-1 index whole, or a version-2 head (the windows
/// that lie within `text` are taken too; the others are left to be read by their places).
/// Returns false when it is not one this program writes (another version, a malformed line,
/// offsets out of order, a head of another length than it says).
bool parse_archive_index(const std::string& text, ArchiveIndex* index);

/// What the first bytes of an index file say of how much of it parse_archive_index() needs:
/// the head's length (version 2), 0 for the whole file (version 1), -1 when they do not say
/// yet (too few bytes) or it is no index.
int64_t archive_index_head_length(const std::string& first);

/// Whether `text` (the first bytes of a file) can begin an index of this program.
bool may_begin_archive_index(const std::string& text);

/// `text` with bytes up to ' ', '%' and 127 as %XX; and back (false on a bad escape).
std::string escape_index_text(const std::string& text);
bool unescape_index_text(const std::string& text, std::string* out);

/// Where the index of `archive` is looked for and written by default: beside a local
/// archive, its name with ".index" added; for a URL, the last component of its path with
/// ".index" added, in the working directory ("archive.index" when the path ends in '/').
std::string default_index_name(const std::string& archive);

/// The URL of the index beside a remote archive: ".index" added to its path.
std::string remote_index_url(const std::string& archive);

/// Reads an HTTP date of the preferred form ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds
/// since 1970. Returns false for any other text.
bool parse_http_date(const std::string& text, int64_t* seconds);

/// The checkpoint to start from for decoded offset `out`: the last one at or before it.
const IndexCheckpoint& checkpoint_before(const ArchiveIndex& index, int64_t out);
