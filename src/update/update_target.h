// The archive file that an operation changes in place, opened and scanned.
#pragma once

#include <string>

#include "common/messages.h"
#include "driver/run_options.h"
#include "update/archive_scan.h"

/// An archive file open for reading and writing, and where its entries lie.
struct UpdateTarget {
    int fd = -1;
    ArchiveScan scan;
};

/// Opens the archive of `options` to change it in place (creating an empty one when `create`
/// and there is none) and scans it. Refuses, ending the run, standard input, a URL, a
/// compression letter or option, and a compressed archive ("cannot update compressed
/// archives"), and anything but a regular file.
UpdateTarget open_update_target(const RunOptions& options, bool create, Messages& messages);

/// Refuses (ending the run) what open_update_target() refuses before it opens anything.
void refuse_stream_target(const RunOptions& options, Messages& messages);
