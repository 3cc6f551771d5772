// What --help and --version print on standard output.
#pragma once

/// Writes the usage, the letters and the options.
void write_help();

/// Writes the program's name and version, and the formats and schemes this build has.
void write_version();
