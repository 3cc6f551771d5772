// Reading and writing the snapshot file of an incremental dump (-g FILE).
#pragma once

#include <optional>
#include <string>

#include "common/messages.h"
#include "format/snapshot_file.h"

/// Reads the snapshot file `path`. Returns the dump it describes, or nothing when there is
/// no such file or it is empty (the dump is then of level 0). A file that cannot be read
/// or is no snapshot file ends the run.
std::optional<Snapshot> read_snapshot_file(const std::string& path, Messages& messages);

/// Writes `text` to the snapshot file `path`, replacing what it held. A failure is
/// reported and marks the run failed.
void write_snapshot_file(const std::string& path, const std::string& text, Messages& messages);
