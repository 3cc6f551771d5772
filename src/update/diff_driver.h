// The driver of d (--diff, --compare): every entry of an archive compared with the file
// system.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"
#include "listing/output_stream.h"

/// Reads the archive and reports each difference between an entry and the file of its
/// name. Returns the exit status: 0, or 1 when something differs.
int diff_archive(const RunOptions& options, Messages& messages,
                 StreamWriteFn listing_write = nullptr);
