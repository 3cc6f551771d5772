// --delete from standard input to standard output.
#pragma once

#include "common/messages.h"
#include "read/entry_filter.h"

/// Copies the plain archive on standard input to standard output, entry by entry and byte
/// for byte, leaving out the entries that `filter` takes, and ends it with two zero blocks
/// and the record's fill. Failures end the run.
void delete_from_stream(EntryFilter& filter, Messages& messages);
