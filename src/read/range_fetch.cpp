#include "read/range_fetch.h"

#include <memory>
#include <string>

namespace {

// Redirects followed before the probe gives up, as for the archive itself.
constexpr int MAX_REDIRECTS = 5;
constexpr std::size_t FETCH_BUFFER = 64 * 1024;

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reads a decimal number at `text[*at]`; false when there is no digit or it overflows.
bool read_number(const std::string& text, std::size_t* at, int64_t* value) {
    const std::size_t first = *at;
    int64_t n = 0;
    for (; *at < text.size() && text[*at] >= '0' && text[*at] <= '9'; ++*at) {
        if (n > (INT64_MAX - 9) / 10) return false;
        n = n * 10 + (text[*at] - '0');
    }
    *value = n;
    return *at > first;
}

// Whether the answer is for the same file as `file` (a strong ETag, else Last-Modified,
// where the first answer had one).
bool same_file(const RemoteFile& file, const FetchResult& result) {
    if (!file.etag.empty() && file.etag.compare(0, 2, "W/") != 0) return result.etag == file.etag;
    if (!file.last_modified.empty()) return result.last_modified == file.last_modified;
    return true;
}

}  // namespace

bool parse_content_range(const std::string& text, int64_t* first, int64_t* last, int64_t* total) {
    static const std::string unit = "bytes ";
    if (text.size() <= unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != unit[i]) return false;
    }
    std::size_t at = unit.size();
    if (!read_number(text, &at, first) || at >= text.size() || text[at] != '-') return false;
    ++at;
    if (!read_number(text, &at, last) || at >= text.size() || text[at] != '/') return false;
    ++at;
    if (at + 1 == text.size() && text[at] == '*') {
        *total = -1;
    } else if (!read_number(text, &at, total) || at != text.size()) {
        return false;
    }
    return *first <= *last && (*total < 0 || *last < *total);
}

int RangeFetch::probe() {
    return probe_with(true);
}

int RangeFetch::try_probe() {
    return probe_with(false);
}

int RangeFetch::probe_with(bool may_end) {
    FetchSettings settings = settings_;
    settings.range_from = 0;
    settings.range_to = 0;
    Url url = file_.url;
    for (int redirects = 0;; ++redirects) {
        if (url.has_user && url.scheme == UrlScheme::http) {
            messages_->say(Msg::password_over_http, url.host.c_str());
        }
        FetchResult result = may_end ? fetch_url(url, settings, *messages_)
                                     : try_fetch_url(url, settings, *messages_);
        if (result.status == 0) return 0;
        file_.url = url;
        file_.status = result.status;
        if (!is_redirect(result.status) || !result.has_location) {
            file_.etag = result.etag;
            file_.last_modified = result.last_modified;
            int64_t first = 0;
            int64_t last = 0;
            int64_t total = -1;
            if (result.status == 206 &&
                parse_content_range(result.content_range, &first, &last, &total) && first == 0) {
                file_.takes_ranges = total >= 0;
                file_.length = total;
            } else if (result.status == 200) {
                file_.length = result.body->origin_size();
            }
            return result.status;
        }
        if (redirects == MAX_REDIRECTS) {
            if (!may_end) return -1;
            messages_->fatal(Msg::too_many_redirects);
        }
        Url next;
        const UrlStatus status = resolve_location(url, result.location, &next);
        if (status != UrlStatus::ok) {
            if (!may_end) return -1;
            messages_->fatal(Msg::bad_redirect);
        }
        // Credentials go only to the server they were written for.
        if (!next.has_user && same_server(url, next)) {
            next.has_user = url.has_user;
            next.user = url.user;
            next.password = url.password;
        }
        url = next;
    }
}

int RangeFetch::fetch_once(int64_t* from, int64_t last, const Sink& sink) const {
    FetchSettings settings = settings_;
    settings.range_from = *from;
    settings.range_to = last;
    requests_.fetch_add(1);
    // From a thread beside the reader too: a request that gets no answer is said and fails
    // here, the run goes on to its end from the reader.
    FetchResult result = try_fetch_url(file_.url, settings, *messages_);
    if (result.status == 0) return -1;
    int64_t first = 0;
    int64_t got_last = 0;
    int64_t total = 0;
    const std::string where = lookup_host(file_.url);
    if (result.status != 206 ||
        !parse_content_range(result.content_range, &first, &got_last, &total) || first != *from ||
        got_last != last) {
        messages_->say(Msg::range_not_sent, where.c_str());
        return -1;
    }
    if (!same_file(file_, result)) {
        messages_->say(Msg::remote_file_changed, where.c_str());
        return -1;
    }
    const auto buffer = std::make_unique<char[]>(FETCH_BUFFER);
    while (*from <= last) {
        const int64_t want = last - *from + 1;
        const std::size_t ask = want < static_cast<int64_t>(FETCH_BUFFER)
                                    ? static_cast<std::size_t>(want)
                                    : FETCH_BUFFER;
        const long n = result.body->read(buffer.get(), ask);
        if (n <= 0) {
            if (result.body->broken() || n == 0) return 0;
            return -1;
        }
        received_.fetch_add(static_cast<uint64_t>(n));
        *from += n;
        if (!sink(buffer.get(), static_cast<std::size_t>(n))) return -1;
    }
    return 1;
}

bool RangeFetch::fetch(int64_t from, int64_t to, const Sink& sink) const {
    if (to <= from) return true;
    for (int attempt = 0; attempt <= MAX_RETRIES; ++attempt) {
        const int done = fetch_once(&from, to - 1, sink);
        if (done != 0) return done > 0;
        if (from >= to) return true;
        if (attempt < MAX_RETRIES) {
            messages_->say(Msg::resuming_download, lookup_host(file_.url).c_str());
        }
    }
    messages_->say(Msg::range_not_sent, lookup_host(file_.url).c_str());
    return false;
}

bool RangeFetch::fetch(int64_t from, int64_t to, std::string* out) const {
    out->clear();
    if (to > from) out->reserve(static_cast<std::size_t>(to - from));
    return fetch(from, to, [out](const char* data, std::size_t count) {
        out->append(data, count);
        return true;
    });
}
