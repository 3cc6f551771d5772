// Turning one entry into a directory or a regular file below the working directory.
#pragma once

#include "common/entry_stat.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/entry_path.h"

/// Prepares `path_buffer` (trailing and leading separators), refuses paths with "..", creates
/// the missing parents, then the directory or file. Returns the file open for its data, or
/// NO_FILE; every failure is reported and the run goes on.
FileHandle extract_entry(const EntryStat* stat, const TarHeader* header);

/// Copies the entry's data from the archive into `file`, sets its times and closes it.
void copy_entry_data(FileHandle file, const EntryStat* stat);

/// Creates every leading directory of `path` (results ignored); `path` is unchanged on return.
void make_parent_dirs(char* path);

/// Records that this run made the directory `path`, so later entries need not ask for it.
void note_directory_made(const char* path);
/// Forgets the directories this run made, as at program start.
void forget_made_directories();

/// Closes a file left open by a run that ended inside its data, for harnesses that run the
/// driver many times.
void reset_extract_state();
