// Hard links to files that member operands left out: made at the end from a second look
// at the archive.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/entry.h"
#include "common/messages.h"
#include "read/entry_filter.h"
#include "read/entry_sink.h"

/// When member operands select a hard link but not the file it links to, the link is made
/// as that file: once the archive has been read, it is read again from its start (a local
/// file only) and the file's data goes to the link's name; more links to it link to that
/// one. Where the archive cannot be read again, the links are made as they are, which
/// reports the missing target.
class DeferredLinks {
   public:
    /// Notes a regular file that the selection left out (its name as selection sees it).
    void left_out(const Entry& entry);
    /// Whether `link` (a hard link selected) must wait: its target was left out. Keeps it.
    bool defer(const Entry& link);
    /// Whether any link waits.
    bool any() const { return !links_.empty(); }

    /// Makes the links that wait, in `sink` (the extractor): from the archive read again
    /// when `reopen` is true (the descriptor of the first read is rewound), else as links.
    /// `read_ahead` as for the first read; `strip_components` as --strip-components.
    void make(EntrySink& sink, int archive_fd, bool reopen, bool read_ahead, int strip_components,
              Messages& messages);

   private:
    std::set<std::string> left_out_;  // regular files not selected
    std::vector<Entry> links_;        // links that wait, in archive order
};
