// The driver of the read modes: the header loop over the whole archive.
#pragma once

#include <cstdint>

#include "common/run_mode.h"

/// Whether the pre-POSIX warning has been written in this run.
extern bool pre_posix_warned;

/// Forgets the warning of an earlier run, for harnesses that run the driver many times.
void reset_read_state();

/// Opens the archive, changes to `change_dir` (when given) and walks the archive to its end,
/// listing and (in extract mode) extracting every entry. Returns the exit status: 0, or 1
/// when an entry could not be extracted. Fatal conditions end the process.
int read_archive(RunMode mode, char* archive_name, const char* change_dir);

/// Consumes the data blocks of an entry of `size` bytes without keeping them.
void skip_entry_data(int64_t size);
