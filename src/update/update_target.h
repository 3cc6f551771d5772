// The archive file that an operation changes in place, opened and scanned.
#pragma once

#include <string>

#include "common/messages.h"
#include "update/archive_scan.h"

/// An archive file open for reading and writing, and where its entries lie.
struct UpdateTarget {
    int fd = -1;
    ArchiveScan scan;
};

/// The archive an operation changes in place, as the command line names it.
struct UpdateTargetSettings {
    std::string archive_name;  // "-" for standard input, or a URL: refused
    bool compression = false;  // a compression letter or option was given: refused
};

/// Opens the archive of `settings` to change it in place (creating an empty one when `create`
/// and there is none) and scans it. Refuses, ending the run, standard input, a URL, a
/// compression letter or option, and a compressed archive ("cannot update compressed
/// archives"), and anything but a regular file.
UpdateTarget open_update_target(const UpdateTargetSettings& settings, bool create,
                                Messages& messages);

/// Refuses (ending the run) what open_update_target() refuses before it opens anything.
void refuse_stream_target(const UpdateTargetSettings& settings, Messages& messages);
