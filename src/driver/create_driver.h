// The driver of create mode.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"
#include "listing/output_stream.h"

/// Writes an archive of the operands to the archive name ("-": standard output), after
/// changing to the -C directory when given. Returns the exit status. `listing_write`
/// (default: the descriptor's write) takes the listing.
int create_archive(const RunOptions& options, Messages& messages,
                   StreamWriteFn listing_write = nullptr);
