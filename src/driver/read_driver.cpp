#include "driver/read_driver.h"

#include <memory>
#include <optional>

#include "driver/archive_opening.h"
#include "driver/thread_budget.h"
#include "extract/extractor.h"
#include "extract/parallel_extractor.h"
#include "extract/stdout_writer.h"
#include "listing/lister.h"
#include "listing/progress_display.h"
#include "platform/platform.h"
#include "read/archive_stream.h"
#include "read/deferred_links.h"
#include "read/entry_data.h"
#include "read/entry_filter.h"
#include "read/entry_reader.h"
#include "read/entry_transform.h"
#include "read/read_window.h"
#include "read/volume_label.h"
#include "read/zip_reader.h"

namespace {

// The members of a zip archive, through the same filter and sinks as a tar's entries. A
// member that cannot be read is reported by name (listed first in list mode).
void read_zip_members(ArchiveStream& stream, bool listing, EntryFilter& filter, EntrySink& sink,
                      ProgressMeter& progress, Messages& messages) {
    ByteSource& origin = stream.origin();
    ZipReader zip(stream.bytes(), origin.descriptor(), origin.origin_size(), messages);
    zip.set_progress(&progress);
    Entry entry;
    bool readable = true;
    while (zip.next(&entry, &readable)) {
        if (!filter.take(&entry)) continue;
        if (!readable) {
            if (listing) (void)sink.begin(entry);
            zip.report_unreadable();
            continue;
        }
        if (sink.begin(entry)) {
            zip.deliver(&sink);
            sink.end(entry);
        }
    }
    zip.finish();
}

}  // namespace

int read_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    const ThreadBudget budget = thread_budget(options);
    const std::unique_ptr<ArchiveStream> opened = open_archive_stream(options, budget, messages);
    ArchiveStream& stream = *opened;
    if (options.has_change_dir && platform_chdir(options.change_dir.c_str()) != 0) {
        messages.fatal(Msg::chdir_failed, options.change_dir.c_str(),
                       platform_error_text(platform_error()));
    }
    ByteSource* source = &stream.bytes();
    ReadWindow input(*source);
    EntryReader reader(input, messages);

    // List mode shows names without 'v', long lines with it. The listing goes to standard
    // error only when the archive took the place of standard output.
    const int verbosity = options.verbosity + (options.mode == RunMode::list ? 1 : 0);
    // With 'O' the data goes to standard output, so the names go to standard error.
    const int listing_fd = stream.origin().descriptor() == 1 || options.to_stdout ? 2 : 1;
    Lister lister(verbosity, listing_fd, listing_write);
    ProgressDisplay progress(messages,
                             progress_wanted(options.progress, lister.active() ? listing_fd : -1));
    progress.set_total(stream.origin().origin_size());
    input.set_progress(&progress);
    // Extraction opens its root here, after -C, once for the whole run.
    std::optional<Extractor> extractor;
    std::optional<ParallelExtractor> parallel;
    std::optional<StdoutWriter> to_stdout;
    std::optional<SinkPair> both;
    EntrySink* sink = &lister;
    if (options.mode == RunMode::extract && options.to_stdout) {
        to_stdout.emplace(messages);
        both.emplace(lister, *to_stdout);
    } else if (options.mode == RunMode::extract) {
        ExtractSettings settings;
        settings.unlink_first = options.unlink_first;
        settings.keep_old_files = options.keep_old_files;
        settings.keep_file_times = options.keep_file_times;
        // As root, owners and modes come back as archived unless asked otherwise (as GNU
        // tar does); others keep their own and the umask unless asked.
        const bool root = platform_may_change_owners();
        settings.exact_permissions =
            options.exact_permissions || (root && !options.no_same_permissions);
        settings.restore_owners = root ? !options.no_same_owner : options.same_owner;
        settings.numeric_owner = options.numeric_owner;
        settings.special_bits = settings.exact_permissions;
        settings.xattrs = options.xattrs;
        settings.privileged = root;
        settings.absolute_names = options.absolute_names;
        settings.overwrite = options.overwrite;
        const int writers = budget.extraction_writers(stream.reads_ahead());
        if (writers > 0) {
            parallel.emplace(settings, messages, lister, writers);
            sink = &*parallel;
        } else {
            extractor.emplace(settings, messages);
            both.emplace(lister, *extractor);
        }
    }
    if (both) sink = &*both;
    // A sink that takes the data from the archive's file leaves the reader the headers.
    constexpr std::size_t HEADERS_READ_AHEAD = 4096;
    if (input.file_position() >= 0 && sink->reads_archive_file(input.source().descriptor())) {
        input.limit_read_ahead(HEADERS_READ_AHEAD);
    }

    EntryFilter filter(options.members, options.excludes, options.strip_components);
    if (stream.is_zip()) {
        read_zip_members(stream, options.mode == RunMode::list, filter, *sink, progress, messages);
        sink->finish();
        progress.finish();
        filter.report_unmatched(messages);
        return messages.status();
    }
    // A hard link selected without the file it links to is made as that file at the end.
    const bool defers_links =
        (extractor.has_value() || parallel.has_value()) && !filter.takes_everything();
    DeferredLinks deferred;
    // A listing shows the archive's names unless asked for the transformed ones.
    const NameTransforms* transforms =
        options.transforms != nullptr &&
                (options.mode == RunMode::extract || options.show_transformed_names)
            ? options.transforms.get()
            : nullptr;
    Entry entry;
    LabelCheck label(options.has_label, options.label);
    while (reader.next(&entry)) {
        label.check(entry, messages);
        if (!filter.take(&entry) ||
            (transforms != nullptr &&
             !transform_entry(*transforms, !options.show_transformed_names, &entry, messages))) {
            if (defers_links) deferred.left_out(entry);
            skip_entry_data(input, entry.data_size, entry.path, messages);
            continue;
        }
        // A volume label names the archive: it is listed, never extracted; nor is the rest
        // of a file begun on another volume.
        const bool continuation = is_continuation(entry);
        if ((is_volume_label(entry) || continuation) && options.mode == RunMode::extract) {
            if (parallel) {
                parallel->list_only(entry);
            } else {
                lister.list(entry);
            }
            if (continuation) {
                messages.say(Msg::continued_not_extracted, entry.path);
                messages.set_failed();
            }
            skip_entry_data(input, entry.data_size, entry.path, messages);
            continue;
        }
        if (defers_links && deferred.defer(entry)) {
            if (parallel) {
                parallel->list_only(entry);
            } else {
                lister.list(entry);
            }
            continue;
        }
        if (sink->begin(entry)) {
            deliver_entry_data(input, *sink, entry.data_size, entry.path, messages);
            sink->end(entry);
        } else {
            skip_entry_data(input, entry.data_size, entry.path, messages);
        }
    }
    label.finish(messages);
    if (!deferred.any()) {
        sink->finish();
        if (!input.finish()) messages.end_run();
    } else {
        if (!input.finish()) messages.end_run();
        // The links are made here, unlisted, once every file before them is written.
        if (parallel) parallel->work_alone();
        Extractor& making = parallel ? static_cast<Extractor&>(*parallel) : *extractor;
        deferred.make(making, stream.origin().descriptor(), stream.can_reopen(),
                      budget.read_ahead(), options.strip_components, messages);
        sink->finish();
    }
    progress.finish();
    filter.report_unmatched(messages);
    return messages.status();
}
