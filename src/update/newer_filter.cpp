#include "update/newer_filter.h"

#include "read/entry_filter.h"

NewerFilter::NewerFilter(const ArchiveScan& scan) {
    for (const ScannedEntry& entry : scan.entries)
        times_[normalized_name(entry.name)] = entry.mtime;
}

bool NewerFilter::wanted(const char* name, const EntryStat& stat) {
    const auto found = times_.find(normalized_name(name));
    return found == times_.end() || stat.mtime > found->second;
}
