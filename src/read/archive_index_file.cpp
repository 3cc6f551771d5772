#include "read/archive_index_file.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "read/url.h"

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
// Windows fewer than this many bytes apart in the file are read in one request.
constexpr int64_t WINDOW_GAP = 64 * 1024;

}  // namespace

ArchiveIndexFile::ArchiveIndexFile(std::string where, const FetchSettings& settings,
                                   Messages& messages)
    : where_(std::move(where)),
      settings_(settings),
      messages_(messages),
      remote_(url_scheme(where_.c_str()) != UrlScheme::none) {}

ArchiveIndexFile::~ArchiveIndexFile() {
    if (fd_ >= 0) (void)platform_close(fd_);  // only read from
}

bool ArchiveIndexFile::read_first_remote(std::string* first) {
    Url url;
    if (parse_url(where_.c_str(), &url) != UrlStatus::ok) return false;
    FetchSettings settings = settings_;
    settings.range_from = 0;
    settings.range_to = FIRST_READ - 1;
    FetchResult result = try_fetch_url(url, settings, messages_);
    int64_t from = 0;
    int64_t last = 0;
    int64_t total = -1;
    if (result.status == 206) {
        if (!parse_content_range(result.content_range, &from, &last, &total) || from != 0 ||
            total < 0) {
            return false;
        }
        size_ = total;
        whole_ = last + 1 == total;
    } else if (result.status == 200) {
        whole_ = true;  // a server that takes no ranges sends it all
    } else {
        return false;
    }
    char buffer[READ_SIZE];
    for (;;) {
        const long n = result.body->read(buffer, sizeof buffer);
        if (n < 0 || static_cast<int64_t>(first->size()) + n > INDEX_MAX) return false;
        if (n == 0) {
            if (result.body->broken()) return false;
            break;
        }
        first->append(buffer, static_cast<std::size_t>(n));
        if (!may_begin_archive_index(*first)) return false;
    }
    if (whole_) size_ = static_cast<int64_t>(first->size());
    if (result.status == 206 && static_cast<int64_t>(first->size()) != last + 1) return false;
    if (!whole_) {
        // Later reads are of the same file: its validators checked on each answer.
        RemoteFile file;
        file.url = url;
        file.status = 206;
        file.length = size_;
        file.etag = result.etag;
        file.last_modified = result.last_modified;
        file.takes_ranges = true;
        ranges_ = std::make_unique<RangeFetch>(file, settings_, messages_);
    }
    return true;
}

bool ArchiveIndexFile::read_first(std::string* first) {
    if (remote_) return read_first_remote(first);
    fd_ = platform_open_read(where_.c_str());
    if (fd_ < 0) return false;
    EntryStat stat;
    if (platform_stat_fd(fd_, &stat) != 0) return false;
    size_ = stat.size;
    if (!read(0, std::min(size_, FIRST_READ), first)) return false;
    whole_ = static_cast<int64_t>(first->size()) == size_;
    return true;
}

bool ArchiveIndexFile::read(int64_t from, int64_t to, std::string* out) {
    if (to <= from) return true;
    if (remote_) {
        if (ranges_ == nullptr) return false;
        std::string bytes;
        if (!ranges_->fetch(from, to, &bytes)) return false;
        out->append(bytes);
        return true;
    }
    char buffer[READ_SIZE];
    while (from < to) {
        const std::size_t want = to - from < static_cast<int64_t>(READ_SIZE)
                                     ? static_cast<std::size_t>(to - from)
                                     : READ_SIZE;
        const long n = platform_read_at(fd_, buffer, want, from);
        if (n <= 0) return false;
        out->append(buffer, static_cast<std::size_t>(n));
        from += n;
    }
    return true;
}

ArchiveIndexFile::Load ArchiveIndexFile::load(ArchiveIndex* index) {
    std::string text;
    if (!read_first(&text)) return Load::missing;
    // A server's page for any path is no index of the archive; a file named so is a bad one.
    if (!may_begin_archive_index(text)) return remote_ ? Load::missing : Load::malformed;
    int64_t need = archive_index_head_length(text);
    if (need == 0) need = size_;  // version 1: all of it
    if (need < 0 || need > INDEX_MAX || (size_ >= 0 && need > size_)) return Load::malformed;
    if (static_cast<int64_t>(text.size()) < need) {
        if (whole_ || !read(static_cast<int64_t>(text.size()), need, &text)) {
            return Load::malformed;
        }
    }
    if (!parse_archive_index(text, index)) return Load::malformed;
    const int64_t head = archive_index_head_length(text);
    head_ = head > 0 ? head : 0;
    // Every window lies within the file.
    for (const IndexCheckpoint& point : index->checkpoints) {
        if (point.window_size > 0 && size_ >= 0 &&
            head_ + point.window_at + point.window_size > size_) {
            return Load::malformed;
        }
    }
    return Load::ok;
}

bool ArchiveIndexFile::load_windows(std::vector<IndexRun>* runs) {
    // The windows to read, by their place in the file.
    std::vector<IndexCheckpoint*> wanted;
    for (IndexRun& run : *runs) {
        if (run.point.window.empty() && run.point.window_size > 0) wanted.push_back(&run.point);
    }
    std::sort(wanted.begin(), wanted.end(), [](const IndexCheckpoint* a, const IndexCheckpoint* b) {
        return a->window_at < b->window_at;
    });
    std::size_t i = 0;
    while (i < wanted.size()) {
        // Those close together: one read from the first one's start to the last one's end.
        std::size_t j = i + 1;
        int64_t to = wanted[i]->window_at + wanted[i]->window_size;
        while (j < wanted.size() && wanted[j]->window_at - to < WINDOW_GAP) {
            to = std::max(to, wanted[j]->window_at + wanted[j]->window_size);
            ++j;
        }
        const int64_t from = wanted[i]->window_at;
        std::string bytes;
        if (!read(head_ + from, head_ + to, &bytes) ||
            static_cast<int64_t>(bytes.size()) != to - from) {
            return false;
        }
        for (; i < j; ++i) {
            wanted[i]->window = bytes.substr(static_cast<std::size_t>(wanted[i]->window_at - from),
                                             static_cast<std::size_t>(wanted[i]->window_size));
        }
    }
    return true;
}
