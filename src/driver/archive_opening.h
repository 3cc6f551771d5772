// Opening the archive of a run that reads it whole: one file, standard input, a URL, or the
// volumes of a multi-volume archive.
#pragma once

#include <memory>

#include "common/messages.h"
#include "driver/run_options.h"
#include "driver/thread_budget.h"
#include "read/archive_stream.h"

/// The archive stream of `options`: with 'M' the volumes named by the -f options one after
/// another (refused for "-" and URLs); ends the run when the archive cannot be opened.
std::unique_ptr<ArchiveStream> open_archive_stream(const RunOptions& options,
                                                   const ThreadBudget& budget, Messages& messages);
