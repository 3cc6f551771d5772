// The command line: the letters of the first argument, the archive argument and the options.
#pragma once

#include "common/run_mode.h"

struct CommandLine {
    RunMode mode;
    char* archive_name;  // the argument after the letters when 'f' is given, else nullptr
    char** operands;     // the arguments after the archive name
    int operand_count;
    const char* change_dir;  // the value of the last "-C", or nullptr
};

/// Parses the arguments into `line` and the global run state (verbosity, compress_mode,
/// unlink_first). Ends the process with the usage text or the command message when the
/// arguments cannot be run.
void parse_command_line(int argc, char** argv, CommandLine* line);

/// Runs the command: returns the driver's exit status.
int run_command(const CommandLine* line);

/// Start-up, parse and dispatch: the whole of main().
int tar_main(int argc, char** argv);
