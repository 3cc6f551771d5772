#include "read/deferred_links.h"

#include <memory>

#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/archive_stream.h"
#include "read/entry_data.h"
#include "read/entry_reader.h"
#include "read/file_source.h"
#include "read/read_window.h"

void DeferredLinks::left_out(const Entry& entry) {
    const uint32_t type = file_type(entry.stat.mode);
    if (entry.typeflag == TYPE_FLAG_HARD_LINK || (type != 0 && type != TYPE_REGULAR)) return;
    left_out_.insert(normalized_name(entry.path));
}

bool DeferredLinks::defer(const Entry& link) {
    if (link.typeflag != TYPE_FLAG_HARD_LINK) return false;
    if (left_out_.count(normalized_name(link.link)) == 0) return false;
    links_.push_back(link);
    return true;
}

void DeferredLinks::make(EntrySink& sink, int archive_fd, bool reopen, bool read_ahead,
                         int strip_components, Messages& messages) {
    const int fd = reopen ? platform_duplicate(archive_fd) : -1;
    if (fd < 0 || platform_rewind(fd) != 0) {
        if (fd >= 0) (void)platform_close(fd);
        for (const Entry& link : links_)
            if (sink.begin(link)) sink.end(link);
        links_.clear();
        return;
    }
    ArchiveStream stream(std::make_unique<FileSource>(fd), read_ahead, messages);
    ReadWindow input(stream.bytes());
    EntryReader reader(input, messages);
    // The same name rules as the first read: what links point at is the stripped name.
    const std::vector<NamePattern> none;
    EntryFilter names(none, none, strip_components);
    Entry entry;
    while (!links_.empty() && reader.next(&entry)) {
        Entry file = entry;
        const bool named = names.take(&file);
        const std::string name = named ? normalized_name(file.path) : std::string();
        std::string first;  // the link that took the file's data
        for (auto link = links_.begin(); named && link != links_.end();) {
            if (normalized_name(link->link) != name) {
                ++link;
                continue;
            }
            if (first.empty()) {
                Entry as_file = file;
                as_file.path = link->path;
                first = link->path;
                if (sink.begin(as_file)) {
                    deliver_entry_data(input, sink, as_file.data_size, as_file.path, messages);
                    sink.end(as_file);
                } else {
                    skip_entry_data(input, as_file.data_size, as_file.path, messages);
                }
            } else {
                Entry to_first = *link;
                to_first.link = first;
                if (sink.begin(to_first)) sink.end(to_first);
            }
            link = links_.erase(link);
        }
        if (first.empty()) skip_entry_data(input, entry.data_size, entry.path, messages);
    }
    // Links whose target the second read did not find are made as they are: that reports.
    for (const Entry& link : links_)
        if (sink.begin(link)) sink.end(link);
    links_.clear();
}
