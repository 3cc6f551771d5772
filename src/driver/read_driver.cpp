#include "driver/read_driver.h"

#include <cstring>
#include <memory>
#include <optional>

#include "common/size_text.h"
#include "driver/acl_loading.h"
#include "driver/archive_opening.h"
#include "driver/index_file.h"
#include "driver/indexed_opening.h"
#include "driver/thread_budget.h"
#include "extract/command_writer.h"
#include "extract/extractor.h"
#include "extract/parallel_extractor.h"
#include "extract/stdout_writer.h"
#include "format/tar_header.h"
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
#include "write/name_list.h"

namespace {

// The member operands with those of the -T lists, each list's names with the rules where
// it stood. A list that cannot be read ends the run before the archive is opened.
std::vector<NamePattern> all_members(const RunOptions& options, Messages& messages) {
    std::vector<NamePattern> members = options.members;
    const char separator = options.null_separated ? '\0' : '\n';
    for (const NamePattern& list_name : options.member_lists) {
        const bool from_stdin = list_name.text == "-";
        const int fd =
            from_stdin ? platform_standard_input() : platform_open_read(list_name.text.c_str());
        if (fd < 0) {
            messages.report_last_error(Action::read_names, list_name.text.c_str());
            messages.end_run();
        }
        NameList list(fd, separator);
        std::string name;
        int got = 0;
        while ((got = list.next(&name)) > 0)
            members.push_back({name, list_name.rules});
        const int err = platform_error();
        if (!from_stdin) (void)platform_close(fd);  // only read from
        if (got < 0) {
            messages.report(Action::read_names, list_name.text.c_str(), err);
            messages.end_run();
        }
    }
    return members;
}

// The listing of list mode: when its reader has gone away (`| head`), nothing is left to do,
// and the run ends at once, quietly, as other programs end by the broken pipe's signal.
int listing_or_end(int fd, const char* bytes, unsigned count) {
    const int written = descriptor_write(fd, bytes, count);
    if (written < 0 && platform_error_is_broken_pipe(platform_error())) {
        platform_die_of_broken_pipe();
        end_process(1);
    }
    return written;
}

// Holds the lines of a listing for as long as it lives, writing them out before each
// message and at its end.
class ListingHeldUntilMessages {
   public:
    ListingHeldUntilMessages(Lister& lister, Messages& messages)
        : lister_(lister), messages_(messages) {
        lister_.hold_lines();
        messages_.set_before_message(flush, &lister_);
    }
    ~ListingHeldUntilMessages() {
        messages_.set_before_message(nullptr, nullptr);
        lister_.flush();
    }
    ListingHeldUntilMessages(const ListingHeldUntilMessages&) = delete;
    ListingHeldUntilMessages& operator=(const ListingHeldUntilMessages&) = delete;

   private:
    static void flush(void* lister) { static_cast<Lister*>(lister)->flush(); }
    Lister& lister_;
    Messages& messages_;
};

// --totals: the bytes of the tar stream read (decoded, for a compressed archive), as GNU
// tar counts them: in whole records, as it reads them, but no more than the stream holds
// where that is known.
uint64_t archive_bytes_read(ReadWindow& input, int blocking_factor) {
    const uint64_t record =
        static_cast<uint64_t>(blocking_factor > 0 ? blocking_factor : 1) * BLOCK_SIZE;
    const uint64_t read = input.position();
    const uint64_t whole = (read + record - 1) / record * record;
    const int64_t left = input.source_left();
    if (left < 0) return whole;
    const uint64_t there = read + input.held() + static_cast<uint64_t>(left);
    return whole < there ? whole : there;
}

// --one-top-level: the directory named, else the archive's name without its folder and
// its tar and compression suffixes; empty when there is none to take.
std::string top_level_name(const RunOptions& options) {
    if (!options.one_top_level.empty()) return options.one_top_level;
    std::string name = options.archive_name;
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    static constexpr const char* SUFFIXES[] = {".tgz", ".taz",  ".tbz2", ".tbz", ".tz2",
                                               ".txz", ".tzst", ".tlz",  ".taZ"};
    for (const char* suffix : SUFFIXES) {
        const std::size_t n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
            return name.substr(0, name.size() - n);
        }
    }
    const std::size_t tar = name.rfind(".tar");
    if (tar != std::string::npos && tar > 0) return name.substr(0, tar);
    return name == "-" ? std::string() : name;
}

// Makes the directory of --one-top-level below the working directory (each component, any
// of them there already) and enters it. Ends the run when that cannot be done.
void enter_top_level(const std::string& top, Messages& messages) {
    DirHandle dir = platform_open_root();
    std::size_t start = 0;
    while (dir != NO_DIR && start < top.size()) {
        std::size_t end = top.find('/', start);
        if (end == std::string::npos) end = top.size();
        const std::string part = top.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (platform_mkdir_at(dir, part.c_str(), 0777) != 0 &&
            platform_error_kind(platform_error()) != ErrorKind::exists) {
            const int err = platform_error();
            platform_close_dir(dir);
            messages.report(Action::create_directory, top.c_str(), err);
            messages.end_run();
        }
        const DirHandle next = platform_open_dir_at(dir, part.c_str());
        platform_close_dir(dir);
        dir = next;
    }
    if (dir == NO_DIR || platform_chdir(top.c_str()) != 0) {
        const int err = platform_error();
        if (dir != NO_DIR) platform_close_dir(dir);
        messages.fatal(Msg::chdir_failed, top.c_str(), platform_error_text(err));
    }
    platform_close_dir(dir);
}

// --one-top-level: a name that begins with the top directory already is not put below it
// again.
void drop_top_level(const std::string& top, Entry* entry) {
    const std::string name = normalized_name(entry->path);
    if (name == top) {
        entry->path = ".";
    } else if (name.size() > top.size() && name.compare(0, top.size(), top) == 0 &&
               name[top.size()] == '/') {
        entry->path = name.substr(top.size() + 1);
    }
    if (entry->typeflag != TYPE_FLAG_HARD_LINK) return;
    const std::string link = normalized_name(entry->link);
    if (link.size() > top.size() && link.compare(0, top.size(), top) == 0 &&
        link[top.size()] == '/') {
        entry->link = link.substr(top.size() + 1);
    }
}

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
    const uint64_t start_ms = platform_monotonic_ms();
    const std::vector<NamePattern> members = all_members(options, messages);
    const ThreadBudget budget = thread_budget(options);
    // With member operands, an index of the archive lets the run read only what they need.
    std::unique_ptr<ArchiveStream> opened = open_indexed_archive(options, members, messages);
    if (opened == nullptr) opened = open_archive_stream(options, budget, messages);
    ArchiveStream& stream = *opened;
    if (options.has_change_dir && platform_chdir(options.change_dir.c_str()) != 0) {
        messages.fatal(Msg::chdir_failed, options.change_dir.c_str(),
                       platform_error_text(platform_error()));
    }
    std::string top_level;
    if (options.mode == RunMode::extract && options.has_one_top_level && !options.to_stdout &&
        options.to_command.empty()) {
        top_level = normalized_name(top_level_name(options));
        if (top_level.empty()) messages.fatal(Msg::no_top_level, options.archive_name);
        enter_top_level(top_level, messages);
    }
    ByteSource* source = &stream.bytes();
    ReadWindow input(*source);
    EntryReader reader(input, messages);
    reader.set_ignore_zeros(options.ignore_zeros);
    reader.set_block_numbers(options.block_numbers);

    // List mode shows names without 'v', long lines with it. The listing goes to standard
    // error only when the archive took the place of standard output.
    const int verbosity = options.verbosity + (options.mode == RunMode::list ? 1 : 0);
    // With 'O' the data goes to standard output, so the names go to standard error.
    const IndexFile index(options.index_file, messages);
    const int listing_fd =
        index.descriptor_or(stream.origin().descriptor() == 1 || options.to_stdout ? 2 : 1);
    if (listing_write == nullptr && options.mode == RunMode::list) listing_write = listing_or_end;
    Lister lister(verbosity, listing_fd, listing_write, listing_style(options));
    // A listing that goes to a file or a pipe is written a buffer at a time, and before
    // every message, so that both keep their order where they meet; a terminal sees each
    // line at once. Extraction lists line by line: its messages come from other threads.
    std::optional<ListingHeldUntilMessages> held_listing;
    if (options.mode == RunMode::list && !platform_is_terminal(listing_fd)) {
        held_listing.emplace(lister, messages);
    }
    ProgressDisplay progress(messages,
                             progress_wanted(options.progress, lister.active() ? listing_fd : -1));
    progress.set_total(stream.origin().origin_size());
    // --checkpoint: its actions every N records, and --totals=SIGNAL, between the
    // input and the display.
    ProgressMeter* meter = &progress;
    std::optional<Checkpoints> checkpoints;
    if (options.checkpoint > 0) {
        checkpoints.emplace(*meter, messages, lister, static_cast<uint64_t>(options.checkpoint),
                            static_cast<uint64_t>(options.blocking_factor) * BLOCK_SIZE,
                            options.checkpoint_actions, false);
        meter = &*checkpoints;
    }
    std::optional<SignalTotals> signal_totals;
    if (options.totals_on_signal) {
        signal_totals.emplace(*meter, messages, false);
        meter = &*signal_totals;
    }
    StopCheck stop_check(*meter, messages);
    meter = &stop_check;
    input.set_progress(meter);
    // Extraction opens its root here, after -C, once for the whole run.
    AclLibrary acl_library;  // --acls: outlives the extractors that use it
    std::optional<Extractor> extractor;
    std::optional<ParallelExtractor> parallel;
    std::optional<StdoutWriter> to_stdout;
    std::optional<SinkPair> both;
    EntrySink* sink = &lister;
    std::optional<CommandWriter> to_command;
    if (options.mode == RunMode::extract && !options.to_command.empty()) {
        to_command.emplace(options.to_command, options.archive_name, options.blocking_factor,
                           messages);
        both.emplace(lister, *to_command);
    } else if (options.mode == RunMode::extract && options.to_stdout) {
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
        settings.acl = load_acl_library(options.xattrs.acls, acl_library, messages);
        settings.privileged = root;
        settings.absolute_names = options.absolute_names;
        settings.overwrite = options.overwrite;
        settings.incremental = options.incremental;
        settings.verbose = options.verbosity > 0;
        // An incremental dump's removals run in the archive's order, on one thread.
        const int writers =
            options.incremental ? 0 : budget.extraction_writers(stream.reads_ahead());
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
    // A listing seeks over the data of most entries: what it reads after each seek is the
    // next header, and those of the small files after it (a tree of 8000 files listed in
    // 5% less time than with 4 KiB).
    constexpr std::size_t LISTING_RESTART = 1024;
    if (options.mode == RunMode::list) input.start_small_after_skips(LISTING_RESTART);

    EntryFilter filter(members, options.excludes, options.strip_components, options.occurrence);
    if (stream.is_zip()) {
        read_zip_members(stream, options.mode == RunMode::list, filter, *sink, progress, messages);
        sink->finish();
        (void)stream.finish_program();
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
    // Regular files written to disk are named as cut short when a signal stops the run.
    const bool names_files_written = extractor.has_value() || parallel.has_value();
    while (reader.next(&entry)) {
        messages.end_if_interrupted();
        label.check(entry, messages);
        if (!filter.take(&entry) ||
            (transforms != nullptr &&
             !transform_entry(*transforms, !options.show_transformed_names, &entry, messages))) {
            if (defers_links) deferred.left_out(entry);
            skip_entry_data(input, entry.data_size, entry.path, messages);
            continue;
        }
        if (!top_level.empty()) drop_top_level(top_level, &entry);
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
            if (names_files_written && entry.data_size > 0) {
                messages.set_file_being_written(entry.path.c_str());
            }
            deliver_entry_data(input, *sink, entry.data_size, entry.path, messages);
            messages.set_file_being_written(nullptr);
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
    // -R: where the archive ended (not where a selection ended the reading).
    if (reader.at_end()) lister.list_end(reader.end_block(), reader.ended_at_zeros());
    (void)stream.finish_program();
    progress.finish();
    if (options.totals) {
        messages.say(Msg::totals_read,
                     totals_text(archive_bytes_read(input, options.blocking_factor),
                                 platform_monotonic_ms() - start_ms));
    }
    filter.report_unmatched(messages);
    return messages.status();
}
