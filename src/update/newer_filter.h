// Update mode's choice: only what is newer than its last entry in the archive.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "update/archive_scan.h"
#include "write/object_filter.h"

/// Wants an object when the archive has no entry of its name, or when it was modified
/// (seconds compared) after the last entry of its name. Names are compared as extraction
/// sees them (leading "/" and "./" dropped, a trailing "/" ignored).
class NewerFilter : public ObjectFilter {
   public:
    explicit NewerFilter(const ArchiveScan& scan);
    bool wanted(const char* name, const EntryStat& stat) override;

   private:
    std::unordered_map<std::string, int64_t> times_;  // the last entry's time, by name
};
