// -F SCRIPT (--info-script, --new-volume-script): the script that runs at the end of each
// volume of a multi-volume archive, as GNU tar runs it.
#pragma once

#include <string>

#include "common/messages.h"

/// What the script is told, beyond the volume's number and name.
struct VolumeScript {
    std::string command;         // run with "/bin/sh -c"
    std::string subcommand;      // TAR_SUBCOMMAND: "-c", "-x", "-t", "-d"
    int blocking_factor = 20;    // TAR_BLOCKING_FACTOR
    std::string format = "gnu";  // TAR_FORMAT
};

/// Runs the script at the end of the volume `archive`, before volume number `next` (from 1)
/// begins, with GNU tar's variables in its environment. What the script writes to the
/// descriptor TAR_FD, up to its first line end, names the next volume; where it writes
/// nothing, `*name` is left as it is. Returns true when the script exited with status 0;
/// otherwise says why with its name and returns false (the caller ends the run).
bool run_volume_script(const VolumeScript& script, int next, const std::string& archive,
                       std::string* name, Messages& messages);

/// --volno-file: writes `number` (the last volume's) and a line end to the file `path`,
/// made or replaced. Reports a failure (status 1).
void write_volno_file(const std::string& path, int number, Messages& messages);
