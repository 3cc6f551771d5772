// Where the entries of a plain archive file lie: what append, update and delete change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"

/// One entry of an archive file: its bytes from its first record (long names, extended
/// headers) to the end of its data's last block.
struct ScannedEntry {
    std::string name;  // the whole name, as archived
    int64_t start = 0;
    int64_t end = 0;
    int64_t mtime = 0;
    char typeflag = 0;
};

/// The entries of an archive file, and where its end blocks begin.
struct ArchiveScan {
    std::vector<ScannedEntry> entries;
    int64_t end = 0;   // the offset of the first end block (the file's size when it has none)
    int64_t size = 0;  // the file's size
};

/// Reads the plain (uncompressed) archive file `path` through the entry reader, from its start
/// to its end blocks. An empty file has no entries. A damaged archive ends the run with the
/// reader's message.
ArchiveScan scan_archive(const std::string& path, Messages& messages);

/// Whether the file `path` begins with the magic of a compressed stream. A file that
/// cannot be read, or is empty, is not.
bool is_compressed_file(const std::string& path);
