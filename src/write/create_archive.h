// The driver of create mode.
#pragma once

/// Writes an archive of the operands to `archive_name` ("-": standard output), after
/// changing to `change_dir` when given. Returns the exit status.
int create_archive(const char* archive_name, char** operands, int operand_count,
                   const char* change_dir);
