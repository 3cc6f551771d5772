#include "driver/make_index_driver.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "read/archive_index.h"
#include "read/index_builder.h"
#include "read/open_source.h"
#include "read/range_fetch.h"
#include "read/url.h"
#include "read/xz_blocks.h"
#include "read/zstd_seek_table.h"

namespace {

constexpr int64_t SMALLEST_SPAN = 64 * 1024;
// The workers that decode the frames of a zstd archive whose seek table lists them (zstd
// decodes at over 1 GB/s a core: two keep ahead of the entry reader).
constexpr int ZSTD_TABLE_WORKERS = 2;

// The validators of a remote archive: what its server says of its first byte.
std::unique_ptr<RangeFetch> describe_remote(const std::string& name, const FetchSettings& fetch,
                                            ArchiveIndex* index, Messages& messages) {
    Url url;
    const UrlStatus status = parse_url(name.c_str(), &url);
    if (status == UrlStatus::bad_port) messages.fatal(Msg::invalid_port);
    if (status != UrlStatus::ok) messages.fatal(Msg::invalid_url);
    auto remote = std::make_unique<RangeFetch>(url, fetch, messages);
    const int code = remote->probe();
    if (code != 200 && code != 206) messages.fatal(Msg::http_error, code);
    index->size = remote->file().length;
    index->etag = remote->file().etag;
    index->last_modified = remote->file().last_modified;
    return remote;
}

}  // namespace

int64_t index_checkpoint_span() {
    const char* text = std::getenv("TINYTAR_INDEX_SPAN");
    if (text == nullptr || *text == '\0') return INDEX_CHECKPOINT_SPAN;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value < SMALLEST_SPAN) return INDEX_CHECKPOINT_SPAN;
    return value;
}

int make_archive_index(const RunOptions& options, Messages& messages) {
    const std::string& name = options.archive_name;
    if (name == "-" || name.empty()) messages.fatal(Msg::index_needs_archive);
    if (!options.members.empty() || !options.member_lists.empty()) {
        messages.fatal(Msg::index_takes_no_members);
    }
    FetchSettings fetch;
    fetch.ca_file = options.ca_file;
    fetch.timeout_seconds = options.network_timeout;
    const bool remote = url_scheme(name.c_str()) != UrlScheme::none;

    ArchiveIndex index;
    std::unique_ptr<RangeFetch> ranges;
    if (remote) ranges = describe_remote(name, fetch, &index, messages);
    const std::unique_ptr<ByteSource> raw = open_archive_source(name, fetch, messages);
    if (!remote) {
        EntryStat stat;
        if (platform_stat_fd(raw->descriptor(), &stat) != 0) {
            messages.fatal(Msg::open_failed, name, platform_error_text(platform_error()));
        }
        index.size = stat.size;
        index.has_time = true;
        index.time = stat.mtime;
        index.time_nsec = stat.mtime_nsec;
    }
    const int64_t span = index_checkpoint_span();
    // The archive's own tables (a zstd seek table, xz's indexes) lie at its end: read there
    // by offset or by range.
    const bool reads_at = !remote || ranges->file().takes_ranges;
    const int archive_fd = raw->descriptor();
    const ReadAtFn read_at = [&](int64_t offset, std::size_t count, std::string* out) {
        if (remote) return ranges->fetch(offset, offset + static_cast<int64_t>(count), out);
        out->assign(count, '\0');
        return platform_read_at(archive_fd, out->data(), count, offset) == static_cast<long>(count);
    };
    KnownZstdFrames known;
    if (reads_at && index.size > 0 &&
        note_zstd_seek_table(read_at, index.size, span, &known.checkpoints, &known.decoded)) {
        const int cpus = options.threads > 0 ? options.threads : platform_usable_cpus();
        known.threads = cpus < ZSTD_TABLE_WORKERS ? 1 : ZSTD_TABLE_WORKERS;
    } else {
        known.checkpoints.clear();
    }
    build_archive_index(*raw, span, known, &index, messages);
#if defined(TAR_WITH_XZ)
    if (index.compression == Compression::xz && reads_at) {
        (void)note_xz_blocks(read_at, index.size, span, &index.checkpoints);
    }
#endif

    const std::string out =
        options.archive_index.empty() ? default_index_name(name) : options.archive_index;
    const std::string text = format_archive_index(index);
    const int fd = platform_create_archive(out.c_str());
    if (fd < 0) messages.fatal(Msg::open_failed, out, platform_error_text(platform_error()));
    const long written = platform_write(fd, text.data(), text.size());
    const int err = platform_error();
    const int closed = platform_close(fd);
    if (written != static_cast<long>(text.size()) || closed != 0) {
        messages.fatal(Msg::short_write, out,
                       platform_error_text(
                           written != static_cast<long>(text.size()) ? err : platform_error()));
    }
    return messages.status();
}
