#include "driver/delete_driver.h"

#include <vector>

#include "driver/update_settings.h"
#include "platform/platform.h"
#include "read/entry_filter.h"
#include "update/delete_filter.h"
#include "update/in_place_delete.h"
#include "update/update_target.h"

int delete_members(const RunOptions& options, Messages& messages) {
    // Nothing named leaves the archive as it is.
    if (options.members.empty()) return 0;
    const std::vector<NamePattern> no_excludes;
    EntryFilter filter(options.members, no_excludes, 0);
    if (options.archive_name == "-") {
        if (options.compression != Compression::none) messages.fatal(Msg::update_compressed);
        delete_from_stream(filter, messages);
    } else {
        const UpdateTarget target =
            open_update_target(update_target_settings(options), false, messages);
        std::vector<bool> removed;
        removed.reserve(target.scan.entries.size());
        for (const ScannedEntry& scanned : target.scan.entries) {
            Entry entry;
            entry.path = scanned.name;
            entry.typeflag = scanned.typeflag;
            removed.push_back(filter.take(&entry));
        }
        delete_in_place(target, removed, options.archive_name, messages);
        if (platform_close(target.fd) != 0) messages.fatal(Msg::write_error);
    }
    filter.report_unmatched(messages);
    return messages.status();
}
