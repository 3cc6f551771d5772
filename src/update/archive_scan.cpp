#include "update/archive_scan.h"

#include "common/compression.h"
#include "platform/platform.h"
#include "read/entry_data.h"
#include "read/entry_reader.h"
#include "read/file_source.h"
#include "read/read_window.h"

ArchiveScan scan_archive(const std::string& path, Messages& messages) {
    const int fd = platform_open_read(path.c_str());
    if (fd < 0) {
        messages.fatal(Msg::open_failed, path, platform_error_text(platform_error()));
    }
    FileSource source(fd);  // closes it
    ArchiveScan scan;
    scan.size = source.origin_size();
    if (scan.size < 0) messages.fatal(Msg::update_not_regular, path);
    ReadWindow input(source);
    EntryReader reader(input, messages);
    Entry entry;
    for (;;) {
        const int64_t start = input.file_position();
        if (!reader.next(&entry)) {
            scan.end = start;
            break;
        }
        skip_entry_data(input, entry.data_size, entry.path, messages);
        ScannedEntry found;
        found.name = entry.path;
        found.start = start;
        found.end = input.file_position();
        found.mtime = entry.stat.mtime;
        found.typeflag = entry.typeflag;
        scan.entries.push_back(std::move(found));
    }
    if (scan.end > scan.size) scan.end = scan.size;
    return scan;
}

bool is_compressed_file(const std::string& path) {
    const int fd = platform_open_read(path.c_str());
    if (fd < 0) return false;
    unsigned char magic[COMPRESSION_MAGIC_MAX];
    std::size_t got = 0;
    while (got < sizeof magic) {
        const long n = platform_read(fd, magic + got, sizeof magic - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    (void)platform_close(fd);  // read only
    return got > 0 && detect_compression(magic, got) != Compression::none;
}
