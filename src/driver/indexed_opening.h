// t and x with member operands on an archive that has an index: only the stretches the
// members need are read.
#pragma once

#include <memory>
#include <vector>

#include "common/messages.h"
#include "common/name_pattern.h"
#include "driver/run_options.h"
#include "read/archive_stream.h"

/// The stream of the entries the member operands `members` may take, read by the archive's
/// index (--index=FILE, else the index beside the archive): a local file by offset, a remote
/// one by ranged requests. nullptr when the run reads the archive whole: no members, no
/// index, an index that does not match the archive (said), a server without ranges (said).
std::unique_ptr<ArchiveStream> open_indexed_archive(const RunOptions& options,
                                                    const std::vector<NamePattern>& members,
                                                    Messages& messages);
