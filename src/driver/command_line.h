// The command line: the letters of the first argument, the archive argument and the options.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"

/// Parses the arguments into run options. Ends the run with the usage text or the command
/// message when the arguments cannot be run.
RunOptions parse_command_line(int argc, const char* const* argv, Messages& messages);

/// Runs the command: returns the driver's exit status.
int run_command(const RunOptions& options, Messages& messages);

/// Start-up, parse and dispatch: the whole of main().
int tar_main(int argc, char** argv);
