// --make-index: the index of an archive, written beside it.
#pragma once

#include "common/messages.h"
#include "driver/run_options.h"

/// Reads the archive of `options` once (a file or a URL, any compression) and writes its
/// index to --index=FILE or the default name (see default_index_name()). Returns the exit
/// status; ends the run with a message when the archive cannot be read or the index written.
int make_archive_index(const RunOptions& options, Messages& messages);

/// The bytes between gzip checkpoints: INDEX_CHECKPOINT_SPAN, or the environment's
/// TINYTAR_INDEX_SPAN (a number of bytes, from 64 KiB on; for tests of small archives).
int64_t index_checkpoint_span();
