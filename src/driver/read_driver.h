// The driver of the read modes: the header loop over the whole archive.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"
#include "listing/output_stream.h"

/// Opens the archive, changes to the -C directory (when given) and walks the archive to its
/// end, listing and (in extract mode) extracting every entry. Returns the exit status: 0,
/// or 1 when an entry was left out. Fatal conditions end the run. `listing_write` (default:
/// the descriptor's write) takes the listing.
int read_archive(const RunOptions& options, Messages& messages,
                 StreamWriteFn listing_write = nullptr);
