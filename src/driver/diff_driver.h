// The driver of d (--diff, --compare): every entry of an archive compared with the file
// system.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"
#include "listing/output_stream.h"

/// Reads the archive (after changing to the -C directory) and reports each difference
/// between an entry the member operands select and the file of its name, in GNU tar's
/// words, on standard output. Returns the exit status: 0, or 1 when something differs.
int diff_archive(const RunOptions& options, Messages& messages,
                 StreamWriteFn listing_write = nullptr);

/// As diff_archive(), without changing directory or listing names, and with absolute names
/// kept: the check of an archive just written.
int verify_archive(const RunOptions& options, Messages& messages);
