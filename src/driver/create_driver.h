// The driver of create mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/entry.h"
#include "common/messages.h"
#include "driver/run_options.h"
#include "listing/output_stream.h"
#include "write/archive_output.h"
#include "write/incremental_dump.h"
#include "write/name_list.h"
#include "write/object_filter.h"
#include "write/removal_list.h"

/// Writes an archive of the operands to the archive name ("-": standard output), after
/// changing to the -C directory when given. Returns the exit status. `listing_write`
/// (default: the descriptor's write) takes the listing.
int create_archive(const RunOptions& options, Messages& messages,
                   StreamWriteFn listing_write = nullptr);

/// Opens the -T lists of `options` in their order; one that cannot be opened ends the run.
std::vector<std::unique_ptr<NameList>> open_lists(const RunOptions& options, Messages& messages);

/// Archives the operands of `options` (with `lists`, open_lists()' result) into `output`,
/// which comes after `start` bytes of the archive, and ends the archive: at least one zero
/// block, up to a whole record counted from the archive's start. Objects that `filter`
/// (nullptr: none) does not want are left out, a directory's contents still walked. Flushes
/// the output and leaves it open. Objects archived whole go in `removals` (nullptr: none),
/// for the caller to remove once the archive is closed. With `incremental`, directories go
/// in with their dumpdirs and only what it wants of the rest. Returns the exit status.
int archive_operands(const RunOptions& options, Messages& messages, ArchiveOutput& output,
                     uint64_t start, ObjectFilter* filter,
                     std::vector<std::unique_ptr<NameList>> lists,
                     StreamWriteFn listing_write = nullptr, RemovalList* removals = nullptr,
                     IncrementalDump* incremental = nullptr);
