#include "update/delete_filter.h"

#include <memory>

#include "common/compression.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/entry_reader.h"
#include "read/file_source.h"
#include "read/read_window.h"
#include "update/recording_source.h"
#include "write/archive_output.h"

namespace {

constexpr char ZERO_RECORD[RECORD_SIZE] = {};

// Passes the `count` bytes of an entry's data and fill, writing them to `output` when
// `keep`. Ends the run when the input ends first.
void pass_data(ReadWindow& input, RecordingSource& recording, int64_t count, bool keep,
               ArchiveOutput* output, const std::string& name, Messages& messages) {
    while (count > 0) {
        if (input.held() == 0) {
            const long got = input.fill();
            if (got <= 0) input.fail(messages, Msg::short_read, name);
        }
        const std::size_t n = input.held() < static_cast<uint64_t>(count)
                                  ? input.held()
                                  : static_cast<std::size_t>(count);
        if (keep) output->put(input.held_bytes(), n);
        input.consume(n);
        count -= static_cast<int64_t>(n);
        recording.mark(recording.passed() - static_cast<int64_t>(input.held()));
    }
}

}  // namespace

void delete_from_stream(EntryFilter& filter, Messages& messages) {
    const int in = platform_standard_input();
    if (in < 0) messages.fatal(Msg::open_failed, "-", platform_error_text(platform_error()));
    RecordingSource recording(std::make_unique<FileSource>(in));
    ReadWindow input(recording);
    if (input.fill() < 0) messages.fatal(Msg::read_error);
    if (detect_compression(
            reinterpret_cast<const unsigned char*>(input.held_bytes()),
            input.held() < COMPRESSION_MAGIC_MAX ? input.held() : COMPRESSION_MAGIC_MAX) !=
        Compression::none) {
        messages.fatal(Msg::update_compressed);
    }
    ArchiveOutput output(1, "-", messages);
    EntryReader reader(input, messages);
    Entry entry;
    for (;;) {
        const int64_t start = recording.passed() - static_cast<int64_t>(input.held());
        recording.mark(start);
        if (!reader.next(&entry)) break;
        const int64_t data = recording.passed() - static_cast<int64_t>(input.held());
        const bool keep = !filter.take(&entry);
        if (keep) output.put(recording.kept(start), static_cast<std::size_t>(data - start));
        pass_data(input, recording, static_cast<int64_t>(round_up_to_block(entry.data_size)), keep,
                  &output, entry.path, messages);
    }
    if (!input.finish()) messages.end_run();
    output.put(ZERO_RECORD, 2 * BLOCK_SIZE);
    output.put(ZERO_RECORD,
               static_cast<std::size_t>(RECORD_SIZE - output.bytes() % RECORD_SIZE) % RECORD_SIZE);
    output.close_archive();
}
