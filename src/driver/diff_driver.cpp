#include "driver/diff_driver.h"

#include "compare/file_comparer.h"
#include "driver/archive_opening.h"
#include "driver/thread_budget.h"
#include "listing/lister.h"
#include "platform/platform.h"
#include "read/archive_stream.h"
#include "read/entry_data.h"
#include "read/entry_filter.h"
#include "read/entry_reader.h"
#include "read/read_window.h"
#include "read/volume_label.h"

namespace {

int compare_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write,
                    bool verifying) {
    const ThreadBudget budget = thread_budget(options);
    const std::unique_ptr<ArchiveStream> opened = open_archive_stream(options, budget, messages);
    ArchiveStream& stream = *opened;
    if (!verifying && options.has_change_dir && platform_chdir(options.change_dir.c_str()) != 0) {
        messages.fatal(Msg::chdir_failed, options.change_dir.c_str(),
                       platform_error_text(platform_error()));
    }
    ReadWindow input(stream.bytes());
    EntryReader reader(input, messages);
    // The names (with 'v') and the differences go to standard output, as in GNU tar.
    Lister lister(verifying ? 0 : options.verbosity, 1, listing_write);
    FileComparer comparer(lister, messages, verifying);
    EntryFilter filter(options.members, options.excludes, options.strip_components);
    LabelCheck label(options.has_label, options.label);
    Entry entry;
    while (reader.next(&entry)) {
        label.check(entry, messages);
        // A volume label stands for no file.
        if (is_volume_label(entry) || !filter.take(&entry) || !comparer.begin(entry)) {
            skip_entry_data(input, entry.data_size, entry.path, messages);
            continue;
        }
        deliver_entry_data(input, comparer, entry.data_size, entry.path, messages);
        comparer.end(entry);
    }
    label.finish(messages);
    comparer.finish();
    if (!input.finish()) messages.end_run();
    filter.report_unmatched(messages);
    return messages.status();
}

}  // namespace

int diff_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    return compare_archive(options, messages, listing_write, false);
}

int verify_archive(const RunOptions& options, Messages& messages) {
    return compare_archive(options, messages, nullptr, true);
}
