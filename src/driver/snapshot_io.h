// Reading and writing the snapshot file of an incremental dump (-g FILE).
#pragma once

#include <optional>
#include <string>

#include "common/messages.h"
#include "format/snapshot_file.h"

/// Opens the snapshot file `path` for reading and writing, made (empty) when it is not
/// there: at the start, so that -C changes nothing of where it is. Failure ends the run.
int open_snapshot_file(const std::string& path, Messages& messages);

/// Reads the snapshot file open on `fd` (named `path`). Returns the dump it describes, or
/// nothing when it is empty (the dump is then of level 0). A file that cannot be read or is
/// no snapshot file ends the run.
std::optional<Snapshot> read_snapshot_file(int fd, const std::string& path, Messages& messages);

/// Replaces what the snapshot file open on `fd` holds by `text`, and closes it. A failure
/// is reported and marks the run failed.
void write_snapshot_file(int fd, const std::string& path, const std::string& text,
                         Messages& messages);
