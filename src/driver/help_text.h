// What --help, --usage, --show-defaults and --version print on standard output.
#pragma once

/// Writes the usage, the letters and the options.
void write_help();

/// Writes the program's name and version, and the formats and schemes this build has.
void write_version();

/// Writes the short usage: every option's name.
void write_usage();

/// Writes the options' defaults, as options.
void write_defaults();

/// The name the program is installed by, for the usage text.
const char* program_name();
