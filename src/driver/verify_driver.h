// Create mode with W (--verify): the archive written, then read back and compared with the
// files it was made of.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"

/// Refuses a compressed archive and standard output ("cannot verify ..."), and a -C after
/// the first name; creates the archive, then compares every entry with its file as d does.
/// Returns the exit status: 1 when creating left something out or anything differs.
int create_and_verify(const RunOptions& options, Messages& messages);
