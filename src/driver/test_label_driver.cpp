#include "driver/test_label_driver.h"

#include <string>

#include "listing/output_stream.h"
#include "read/archive_stream.h"
#include "read/entry_reader.h"
#include "read/read_window.h"
#include "read/volume_label.h"

int test_label(const RunOptions& options, Messages& messages) {
    ArchiveStreamSettings stream_settings;
    stream_settings.archive_name = options.archive_name;
    stream_settings.fetch.ca_file = options.ca_file;
    stream_settings.fetch.timeout_seconds = options.network_timeout;
    ArchiveStream stream(stream_settings, messages);
    ReadWindow input(stream.bytes());
    EntryReader reader(input, messages);
    Entry entry;
    const bool labeled = reader.next(&entry) && is_volume_label(entry);
    if (labeled && (options.members.empty() || options.verbosity > 0)) {
        const std::string line = entry.path + "\n";
        if (descriptor_write(1, line.data(), static_cast<unsigned>(line.size())) < 0) {
            messages.fatal(Msg::write_error);
        }
    }
    if (options.members.empty()) return 0;
    for (const NamePattern& wanted : options.members) {
        if (labeled && wanted.text == entry.path) return 0;
    }
    return 1;
}
