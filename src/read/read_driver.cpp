#include "read/read_driver.h"

#include <memory>
#include <optional>

#include "extract/extractor.h"
#include "listing/lister.h"
#include "platform/platform.h"
#include "read/archive_input.h"
#include "read/decoding_source.h"
#include "read/entry_data.h"
#include "read/entry_reader.h"
#include "read/gzip_decoder.h"
#include "read/open_source.h"

int read_archive(const RunOptions& options, Messages& messages, StreamWriteFn listing_write) {
    const std::unique_ptr<ByteSource> raw = open_archive_source(options.archive_name, messages);
    if (options.has_change_dir && platform_chdir(options.change_dir.c_str()) != 0) {
        messages.fatal(Msg::chdir_failed);
    }
    std::unique_ptr<ByteSource> decoded;
    if (options.compression != CompressionRequest::none) {
        decoded = std::make_unique<DecodingSource>(*raw, make_gzip_decoder(), messages);
    }
    ArchiveInput input(decoded != nullptr ? *decoded : *raw);
    EntryReader reader(input, messages);

    // List mode shows names without 'v', long lines with it. The listing goes to standard
    // error only when the archive took the place of standard output.
    const int verbosity = options.verbosity + (options.mode == RunMode::list ? 1 : 0);
    Lister lister(verbosity, raw->descriptor() == 1 ? 2 : 1, listing_write);
    // Extraction opens its root here, after -C, once for the whole run.
    std::optional<Extractor> extractor;
    std::optional<SinkPair> both;
    if (options.mode == RunMode::extract) {
        extractor.emplace(options.unlink_first, messages);
        both.emplace(lister, *extractor);
    }
    EntrySink& sink = both ? static_cast<EntrySink&>(*both) : lister;

    Entry entry;
    while (reader.next(&entry)) {
        if (sink.begin(entry)) {
            deliver_entry_data(input, sink, entry.data_size, messages);
            sink.end(entry);
        } else {
            skip_entry_data(input, entry.data_size, messages);
        }
    }
    sink.finish();
    if (!input.finish()) messages.end_run();
    return messages.status();
}
