// Moving one entry's data from the archive input to a sink, or past it.
#pragma once

#include <cstdint>
#include <string>

#include "common/entry.h"
#include "common/messages.h"
#include "read/entry_sink.h"
#include "read/read_window.h"

/// Delivers the `size` data bytes of an entry (and consumes its block fill) to `sink`, a
/// buffer at a time, or by kernel copies into the sink's data file where the input allows.
/// Data is delivered in whole pieces of 1024 bytes until the last one: an archive cut inside
/// the data leaves the sink with the pieces before the cut. Ends the run with "short read"
/// when the input ends first, naming the entry.
void deliver_entry_data(ReadWindow& input, EntrySink& sink, int64_t size, const std::string& name,
                        Messages& messages);

/// Consumes the data blocks of an entry of `size` bytes without keeping them. Ends the run
/// with "short read" when the input ends first, naming the entry.
void skip_entry_data(ReadWindow& input, int64_t size, const std::string& name, Messages& messages);
