#include "driver/indexed_opening.h"

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "common/thread_start.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "read/archive_index.h"
#include "read/archive_index_file.h"
#include "read/entry_filter.h"
#include "read/fetch.h"
#include "read/index_plan.h"
#include "read/indexed_source.h"
#include "read/range_fetch.h"
#include "read/range_reader.h"
#include "read/url.h"

namespace {

// Compressed bytes between two stretches decoded through rather than asked for anew (a
// request costs a round trip), and plain bytes between two read in one.
constexpr int64_t REMOTE_GAP = 256 * 1024;
constexpr int64_t LOCAL_GAP = 64 * 1024;
constexpr int CONNECTIONS = 4;

// Whether the environment asks for the count of the archive's bytes read.
bool reports_bytes() {
    const char* value = std::getenv("TINYTAR_INDEX_DEBUG");
    return value != nullptr && *value != '\0';
}

// Where the index is: --index=FILE (a file or a URL), else beside the archive.
std::string index_place(const RunOptions& options, bool remote) {
    if (!options.archive_index.empty()) return options.archive_index;
    return remote ? remote_index_url(options.archive_name)
                  : default_index_name(options.archive_name);
}

// Reads the index's head into `index`. Returns false when there is none to use (said when
// one was named or it is not one of this program's).
bool load_index(const RunOptions& options, ArchiveIndexFile& file, ArchiveIndex* index,
                Messages& messages) {
    const ArchiveIndexFile::Load loaded = file.load(index);
    if (loaded == ArchiveIndexFile::Load::malformed)
        messages.say(Msg::index_malformed, file.where());
    if (loaded == ArchiveIndexFile::Load::missing && !options.archive_index.empty()) {
        messages.say(Msg::index_unreadable, file.where());
    }
    return loaded == ArchiveIndexFile::Load::ok;
}

// Writes no message: what a probe beside the reader says, the whole read says again.
void discard_message(void* /*context*/, const char* /*bytes*/, std::size_t /*count*/) {}

// The remote archive probed in a thread while the index's head is fetched: the two round
// trips at once. The probe never ends the run; a fatal message of the run waits for it.
class ArchiveProbe : private ThreadOwner {
   public:
    ArchiveProbe(const Url& url, const FetchSettings& settings, ThreadOwners& owners)
        : quiet_(discard_message), fetch_(url, settings, quiet_) {
        if (!start_thread(thread_, [this] { status_ = fetch_.try_probe(); })) {
            status_ = fetch_.try_probe();
        }
        owner_entry_.set(owners, this);
    }
    ~ArchiveProbe() {
        owner_entry_.clear();
        wait();
    }
    ArchiveProbe(const ArchiveProbe&) = delete;
    ArchiveProbe& operator=(const ArchiveProbe&) = delete;
    /// The probe's status once it is done (0, -1: it failed).
    int wait() {
        if (thread_.joinable()) thread_.join();
        return status_;
    }
    const RemoteFile& file() const { return fetch_.file(); }

   private:
    void stop_threads() override { (void)wait(); }

    Messages quiet_;
    RangeFetch fetch_;
    std::thread thread_;
    int status_ = 0;
    ThreadOwnerEntry owner_entry_;  // last: gone first
};

// The stretches of the entries the members may take, and of every global header and
// volume label; false when a hard link among them would need a file left out (the run
// then reads the archive whole, which finds it).
bool select_stretches(const ArchiveIndex& index, const EntryFilter& filter,
                      std::vector<Stretch>* stretches) {
    std::map<std::string, bool> taken;  // names of entries taken so far
    for (const IndexEntry& entry : index.entries) {
        const std::string name = normalized_name(entry.name);
        const bool always =
            entry.type == TYPE_FLAG_PAX_GLOBAL || entry.type == TYPE_FLAG_VOLUME_LABEL;
        if (!always && !filter.may_take(name)) continue;
        if (entry.type == TYPE_FLAG_HARD_LINK && !always &&
            taken.find(normalized_name(entry.link)) == taken.end()) {
            return false;
        }
        if (!always) taken[name] = true;
        stretches->emplace_back(entry.header, entry.end);
    }
    return true;
}

// Whether `index` describes the local archive open on `fd`.
bool matches_file(const ArchiveIndex& index, int fd) {
    EntryStat stat;
    if (platform_stat_fd(fd, &stat) != 0) return false;
    return index.has_time && stat.size == index.size && stat.mtime == index.time &&
           stat.mtime_nsec == index.time_nsec;
}

// Whether `index` describes the remote archive `file`: the same length, and the same ETag
// (or Last-Modified) as when the index was made from the URL; an index made from a local copy
// has the file's time, which the server's Last-Modified must give, where it sends one.
bool matches_remote(const ArchiveIndex& index, const RemoteFile& file) {
    if (file.length != index.size) return false;
    if (!index.etag.empty()) return file.etag == index.etag;
    if (!index.last_modified.empty()) return file.last_modified == index.last_modified;
    if (!index.has_time) return false;
    int64_t seconds = 0;
    if (file.last_modified.empty()) return true;
    return parse_http_date(file.last_modified, &seconds) && seconds == index.time;
}

// The archive's bytes, by offset: a local file's.
class LocalArchive {
   public:
    explicit LocalArchive(int fd) : fd_(fd) {}
    ~LocalArchive() { (void)platform_close(fd_); }  // only read from
    LocalArchive(const LocalArchive&) = delete;
    LocalArchive& operator=(const LocalArchive&) = delete;
    int fd() const { return fd_; }
    uint64_t read = 0;

   private:
    int fd_;
};

// The remote archive's requests, and the reader of their pieces, kept with the source.
struct RemoteArchive {
    RemoteArchive(const RemoteFile& file, const FetchSettings& settings, Messages& messages)
        : fetch(file, settings, messages) {}
    RangeFetch fetch;
    std::unique_ptr<RangeReader> reader;
};

// The stream source and what it reads from, destroyed together.
class OwningIndexedSource : public ByteSource {
   public:
    OwningIndexedSource(std::shared_ptr<void> keep, std::unique_ptr<IndexedSource> source)
        : keep_(std::move(keep)), source_(std::move(source)) {}
    ~OwningIndexedSource() override { source_.reset(); }
    long read(void* buffer, std::size_t count) override { return source_->read(buffer, count); }
    uint64_t origin_bytes() const override { return source_->origin_bytes(); }

   private:
    std::shared_ptr<void> keep_;
    std::unique_ptr<IndexedSource> source_;
};

}  // namespace

std::unique_ptr<ArchiveStream> open_indexed_archive(const RunOptions& options,
                                                    const std::vector<NamePattern>& members,
                                                    Messages& messages) {
    // -i reads on past an archive's end, which the index does not; -R numbers the blocks of
    // the whole archive.
    if (members.empty() || options.multi_volume || !options.compress_program.empty() ||
        options.ignore_zeros || options.block_numbers || options.archive_name == "-" ||
        options.archive_name.empty() ||
        (options.mode != RunMode::list && options.mode != RunMode::extract)) {
        return nullptr;
    }
    const bool remote = url_scheme(options.archive_name.c_str()) != UrlScheme::none;
    FetchSettings settings;
    settings.ca_file = options.ca_file;
    settings.timeout_seconds = options.network_timeout;
    const EntryFilter filter(members, options.excludes, options.strip_components,
                             options.occurrence);
    ArchiveIndexFile file(index_place(options, remote), settings, messages);
    ArchiveIndex index;
    std::vector<Stretch> stretches;

    if (!remote) {
        if (!load_index(options, file, &index, messages)) return nullptr;
        if (!select_stretches(index, filter, &stretches)) return nullptr;
        const int fd = platform_open_read(options.archive_name.c_str());
        if (fd < 0) return nullptr;  // the whole read says why
        auto local = std::make_shared<LocalArchive>(fd);
        if (!matches_file(index, fd)) {
            messages.say(Msg::index_stale, file.where());
            return nullptr;
        }
        std::vector<IndexRun> runs = plan_index_runs(
            index, std::move(stretches), index.compression == Compression::none ? LOCAL_GAP : 0);
        if (!file.load_windows(&runs)) {
            messages.say(Msg::index_unreadable, file.where());
            return nullptr;
        }
        LocalArchive* archive = local.get();
        auto opener = [archive, runs](std::size_t run) -> std::unique_ptr<ByteSource> {
            return std::make_unique<FileStretchSource>(archive->fd(), runs[run].in_from,
                                                       runs[run].in_to, &archive->read);
        };
        auto source = std::make_unique<IndexedSource>(
            index.compression, runs, opener, [archive] { return archive->read; }, messages);
        if (reports_bytes()) source->report_bytes_read();
        return std::make_unique<ArchiveStream>(
            std::make_unique<OwningIndexedSource>(local, std::move(source)), false, messages);
    }

    Url url;
    if (parse_url(options.archive_name.c_str(), &url) != UrlStatus::ok) return nullptr;
    if (url.has_user && url.scheme == UrlScheme::http) {
        messages.say(Msg::password_over_http, url.host.c_str());
    }
    int status = 0;
    {
        // The archive's length and validators, and the index's head, asked for at once.
        ArchiveProbe probe(url, settings, messages.thread_owners());
        const bool loaded = load_index(options, file, &index, messages);
        status = probe.wait();
        if (!loaded) return nullptr;
        if (status != 200 && status != 206) return nullptr;  // the whole read says why
        if (!probe.file().takes_ranges) {
            messages.say(Msg::no_range_requests, lookup_host(url));
            return nullptr;
        }
        if (!matches_remote(index, probe.file())) {
            messages.say(Msg::index_stale, file.where());
            return nullptr;
        }
        if (!select_stretches(index, filter, &stretches)) return nullptr;
        std::vector<IndexRun> runs = plan_index_runs(index, std::move(stretches), REMOTE_GAP);
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (const IndexRun& run : runs) {
            spans.emplace_back(run.in_from, run.in_to >= 0 ? run.in_to : probe.file().length);
        }
        auto archive = std::make_shared<RemoteArchive>(probe.file(), settings, messages);
        archive->reader = std::make_unique<RangeReader>(archive->fetch, spans, CONNECTIONS);
        archive->reader->stop_with(messages.thread_owners());
        // The archive's pieces come while the windows are fetched.
        archive->reader->start_fetching();
        if (!file.load_windows(&runs)) {
            messages.say(Msg::index_unreadable, file.where());
            return nullptr;
        }
        RemoteArchive* held = archive.get();
        auto opener = [held](std::size_t run) { return held->reader->open_span(run); };
        auto source = std::make_unique<IndexedSource>(
            index.compression, runs, opener, [held] { return held->fetch.bytes_received(); },
            messages);
        if (reports_bytes()) source->report_bytes_read();
        return std::make_unique<ArchiveStream>(
            std::make_unique<OwningIndexedSource>(archive, std::move(source)), false, messages);
    }
}
