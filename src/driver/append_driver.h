// The drivers of append (r), update (u) and concatenate (A): entries added after the last
// entry of an archive file, so that a run stopped half-way leaves the archive as it was.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"
#include "listing/output_stream.h"

/// Archives the operands after the last entry of the archive (creating it when there is
/// none): every object with RunMode::append, only those newer than their last entry with
/// RunMode::update. Returns the exit status. `listing_write` takes the listing.
int append_to_archive(const RunOptions& options, Messages& messages,
                      StreamWriteFn listing_write = nullptr);

/// Copies the entries of the archives named by the operands after the last entry of the
/// archive. Returns the exit status.
int catenate_archives(const RunOptions& options, Messages& messages);
