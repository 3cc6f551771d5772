#include "read/read_driver.h"

#include <memory>
#include <optional>

#include "extract/extractor.h"
#include "extract/parallel_extractor.h"
#include "extract/stdout_writer.h"
#include "format/tar_header.h"
#include "listing/lister.h"
#include "listing/progress_display.h"
#include "platform/platform.h"
#include "read/archive_input.h"
#include "read/decoder.h"
#include "read/decoding_source.h"
#include "read/entry_data.h"
#include "read/entry_filter.h"
#include "read/entry_reader.h"
#include "read/open_source.h"
#include "read/prefixed_source.h"
#include "read/threaded_source.h"
#include "read/url.h"

namespace {

// What a decoder may take: xz's dictionary, zstd's window (xz -9 needs 65 MiB, zstd's
// longest window without --long 8 MiB, and its own limit 128 MiB).
constexpr std::size_t DECODER_MEMORY_LIMIT = std::size_t{256} << 20;

// The format of an archive that begins with `prefix` (at most a block of it).
Compression input_format(const std::string& prefix) {
    if (prefix.size() == BLOCK_SIZE &&
        checksum_matches(reinterpret_cast<const TarHeader*>(prefix.data()))) {
        return Compression::none;
    }
    return detect_compression(reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
}

// The read-ahead thread keeps a few small buffers: enough to keep both threads busy.
constexpr std::size_t READ_AHEAD_SLOT = 32 * 1024;
constexpr std::size_t READ_AHEAD_SLOTS = 4;

// A source owned elsewhere, handed to the read-ahead thread.
class Borrowed : public ByteSource {
   public:
    explicit Borrowed(ByteSource& source) : source_(source) {}
    long read(void* buffer, std::size_t count) override { return source_.read(buffer, count); }
    bool finish() override { return source_.finish(); }
    uint64_t origin_bytes() const override { return source_.origin_bytes(); }
    int64_t origin_size() const override { return source_.origin_size(); }
    int descriptor() const override { return source_.descriptor(); }

   private:
    ByteSource& source_;
};

// Writer threads of an extraction beyond these gain nothing: the kernel serializes the
// creation of files in one directory, and the reader has its own work per entry.
constexpr int MAX_WRITERS = 8;

// The writer threads an extraction gets: the reader takes one of the run's threads; 0 for
// an extraction without them.
int extraction_writers(const RunOptions& options) {
    const int threads = thread_count(options);
    if (threads < 2) return 0;
    return threads - 1 < MAX_WRITERS ? threads - 1 : MAX_WRITERS;
}

}  // namespace

int read_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    const std::unique_ptr<ByteSource> raw =
        open_archive_source(options.archive_name, options.ca_file, messages);
    if (options.has_change_dir && platform_chdir(options.change_dir.c_str()) != 0) {
        messages.fatal(Msg::chdir_failed, options.change_dir.c_str(),
                       platform_error_text(platform_error()));
    }
    // The first bytes choose the decoder, whatever letter was given. A block that is a tar
    // header (its checksum right) is no compressed stream, whatever its first bytes say.
    bool failed = false;
    PrefixedSource start(*raw, read_prefix(*raw, BLOCK_SIZE, &failed));
    if (failed) messages.fatal(Msg::unexpected_end_of_tar);
    const Compression format = input_format(start.prefix());
    std::unique_ptr<Decoder> decoder;
    if (format != Compression::none) {
        decoder = make_decoder(format, DecoderLimits{DECODER_MEMORY_LIMIT});
        if (decoder == nullptr) messages.fatal(Msg::format_not_built, compression_name(format));
    }

    // A decoder, and a network source, work in a thread of their own while entries are
    // parsed and written; a plain file keeps its seeks and kernel copies.
    const bool threaded =
        (decoder != nullptr || url_scheme(options.archive_name.c_str()) != UrlScheme::none) &&
        thread_count(options) >= 2;
    ThreadedSource ahead(messages, READ_AHEAD_SLOT, READ_AHEAD_SLOTS);
    std::unique_ptr<ByteSource> decoded;
    ByteSource* source = &start;
    if (decoder != nullptr) {
        decoded = std::make_unique<DecodingSource>(start, std::move(decoder),
                                                   threaded ? ahead.inner_messages() : messages);
        source = decoded.get();
    }
    if (threaded) {
        ahead.start(decoded != nullptr ? std::move(decoded) : std::make_unique<Borrowed>(start));
        source = &ahead;
    }
    ArchiveInput input(*source);
    EntryReader reader(input, messages);

    // List mode shows names without 'v', long lines with it. The listing goes to standard
    // error only when the archive took the place of standard output.
    const int verbosity = options.verbosity + (options.mode == RunMode::list ? 1 : 0);
    // With 'O' the data goes to standard output, so the names go to standard error.
    const int listing_fd = raw->descriptor() == 1 || options.to_stdout ? 2 : 1;
    Lister lister(verbosity, listing_fd, listing_write);
    ProgressDisplay progress(messages,
                             progress_wanted(options.progress, lister.active() ? listing_fd : -1));
    progress.set_total(raw->origin_size());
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
        settings.exact_permissions = options.exact_permissions;
        const int writers = extraction_writers(options);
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
    Entry entry;
    while (reader.next(&entry)) {
        if (!filter.take(&entry)) {
            skip_entry_data(input, entry.data_size, entry.path, messages);
            continue;
        }
        if (sink->begin(entry)) {
            deliver_entry_data(input, *sink, entry.data_size, entry.path, messages);
            sink->end(entry);
        } else {
            skip_entry_data(input, entry.data_size, entry.path, messages);
        }
    }
    sink->finish();
    if (!input.finish()) messages.end_run();
    progress.finish();
    filter.report_unmatched(messages);
    return messages.status();
}
