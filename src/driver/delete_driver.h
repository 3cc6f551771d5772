// The driver of --delete: the members named taken out of an archive file in place, or out
// of an archive read from standard input and written to standard output.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"

/// Removes the entries that the member operands select (as extraction selects them).
/// Returns the exit status.
int delete_members(const RunOptions& options, Messages& messages);
