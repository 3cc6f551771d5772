// Asking on the terminal for the next volume of a multi-volume archive, as GNU tar asks.
#pragma once

#include <string>

#include "common/messages.h"

/// Writes "Prepare volume #N for 'NAME' and hit return: " and reads the answer from the
/// terminal: a new line or "y" keeps `*name`, "n OTHER" makes it OTHER, "q" ends the run; any
/// other answer asks again (at most a few times). Returns false when there is no terminal or
/// it ends: the caller then ends the run.
bool ask_next_volume(int number, std::string* name, Messages& messages);
