#include "read/curl_source.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// libcurl is loaded when the first HTTPS transfer starts, not with the program: its own
// libraries (TLS, HTTP/2, LDAP, SSH, ...) take milliseconds to load, and most runs read
// local files. The functions used, by name.
#define TAR_CURL_FUNCTIONS(F)                        \
    F(global_init, curl_global_init)                 \
    F(global_cleanup, curl_global_cleanup)           \
    F(easy_init, curl_easy_init)                     \
    F(easy_cleanup, curl_easy_cleanup)               \
    F(easy_setopt, curl_easy_setopt)                 \
    F(easy_getinfo, curl_easy_getinfo)               \
    F(easy_pause, curl_easy_pause)                   \
    F(easy_strerror, curl_easy_strerror)             \
    F(multi_init, curl_multi_init)                   \
    F(multi_cleanup, curl_multi_cleanup)             \
    F(multi_add_handle, curl_multi_add_handle)       \
    F(multi_remove_handle, curl_multi_remove_handle) \
    F(multi_perform, curl_multi_perform)             \
    F(multi_poll, curl_multi_poll)                   \
    F(multi_info_read, curl_multi_info_read)         \
    F(multi_strerror, curl_multi_strerror)

/// The functions of the loaded libcurl.
struct CurlApi {
#define TAR_CURL_POINTER(member, function) decltype(&function) member = nullptr;
    TAR_CURL_FUNCTIONS(TAR_CURL_POINTER)
#undef TAR_CURL_POINTER
};

namespace {

// The library of Debian's libcurl4 (OpenSSL); CURLOPT_PROTOCOLS_STR needs 7.85 or later.
constexpr char CURL_LIBRARY[] = "libcurl.so.4";

// Loads libcurl and looks up every function. Returns true, or false when one is missing.
bool load_curl(CurlApi* api) {
    void* library = platform_library_open(CURL_LIBRARY);
    if (library == nullptr) return false;
    bool found = true;
#define TAR_CURL_LOOKUP(member, function)                             \
    {                                                                 \
        void* address = platform_library_symbol(library, #function);  \
        found = found && address != nullptr;                          \
        api->member = reinterpret_cast<decltype(&function)>(address); \
    }
    TAR_CURL_FUNCTIONS(TAR_CURL_LOOKUP)
#undef TAR_CURL_LOOKUP
    return found;
}

}  // namespace

namespace {

// Room for what curl delivers beyond the reader's request: many of curl's largest
// deliveries (CURL_MAX_WRITE_SIZE), so that a pause is rare and a resumed transfer always
// finds room for the delivery it held back.
constexpr std::size_t BUFFER_SIZE = 256 * 1024;
static_assert(BUFFER_SIZE >= 4 * CURL_MAX_WRITE_SIZE);
// Longest wait for the socket in one call; the transfer goes on after it.
constexpr int POLL_MILLISECONDS = 1000;
constexpr char LOCATION_FIELD[] = "location:";

CURL* easy(void* handle) {
    return static_cast<CURL*>(handle);
}

CURLM* multi(void* handle) {
    return static_cast<CURLM*>(handle);
}

// The value of an environment variable that is set and not empty, or nullptr.
const char* setting_from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool starts_without_case(const char* data, std::size_t count, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (count < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

CurlSource::CurlSource(std::string host, Messages& messages)
    : messages_(&messages),
      error_(new char[CURL_ERROR_SIZE]()),
      buffer_(new char[BUFFER_SIZE]),
      host_(std::move(host)) {}

CurlSource::~CurlSource() {
    if (api_ == nullptr) return;
    // Clean-up results say nothing the run could still act on.
    if (added_) (void)api_->multi_remove_handle(multi(multi_), easy(easy_));
    if (easy_ != nullptr) api_->easy_cleanup(easy(easy_));
    if (multi_ != nullptr) (void)api_->multi_cleanup(multi(multi_));
    if (global_ready_) api_->global_cleanup();
}

std::size_t CurlSource::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<CurlSource*>(self)->take_body(data, size * count);
}

std::size_t CurlSource::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<CurlSource*>(self)->take_header_line(data, size * count);
    return size * count;
}

std::size_t CurlSource::take_body(const char* data, std::size_t count) {
    const std::size_t to_dest = dest_ != nullptr ? dest_room_ - dest_got_ : 0;
    const std::size_t free_space = BUFFER_SIZE - held();
    if (count > to_dest + free_space) {
        // A delivery larger than the whole buffer could never be taken: fail, not wait.
        if (count > BUFFER_SIZE) return 0;
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t direct = count < to_dest ? count : to_dest;
    if (direct > 0) {
        std::memcpy(dest_ + dest_got_, data, direct);
        dest_got_ += direct;
    }
    const std::size_t rest = count - direct;
    if (rest > 0) {
        if (BUFFER_SIZE - end_ < rest) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, held());
            end_ -= begin_;
            begin_ = 0;
        }
        std::memcpy(buffer_.get() + end_, data + direct, rest);
        end_ += rest;
    }
    received_ += count;
    last_progress_ = std::chrono::steady_clock::now();
    return count;
}

void CurlSource::take_header_line(const char* data, std::size_t count) {
    last_progress_ = std::chrono::steady_clock::now();
    if (starts_without_case(data, count, "http/")) {
        // A new response (after an interim 1xx one): its own fields count.
        has_location_ = false;
        location_overflow_ = false;
        location_.clear();
        etag_.clear();
        last_modified_.clear();
        range_start_ = -1;
        range_total_ = -1;
        accepts_ranges_ = false;
        content_range_.clear();
        return;
    }
    keep_field(data, count, "etag:", &etag_);
    keep_field(data, count, "last-modified:", &last_modified_);
    std::string range;
    keep_field(data, count, "content-range:", &range);
    if (!range.empty()) {
        content_range_ = range;
        unsigned long long first = 0;
        unsigned long long last = 0;
        unsigned long long total = 0;
        char dash = 0;
        if (std::sscanf(range.c_str(), "bytes %llu%c", &first, &dash) == 2 && dash == '-') {
            range_start_ = static_cast<int64_t>(first);
        }
        if (std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) == 3) {
            range_total_ = static_cast<int64_t>(total);
        }
    }
    std::string ranges;
    keep_field(data, count, "accept-ranges:", &ranges);
    if (!ranges.empty())
        accepts_ranges_ =
            starts_without_case(ranges.data(), ranges.size(), "bytes") && ranges.size() == 5;
    if (count == 0 || (data[0] == '\r' || data[0] == '\n')) {
        long code = 0;
        if (api_->easy_getinfo(easy(easy_), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return;
        if (code >= 100 && code <= 199) return;  // an interim response: the real one follows
        status_ = static_cast<int>(code);
        curl_off_t length = -1;
        if (api_->easy_getinfo(easy(easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK) {
            size_ = length >= 0 ? static_cast<int64_t>(length) : -1;
        }
        header_done_ = true;
        return;
    }
    if (has_location_ || !starts_without_case(data, count, LOCATION_FIELD)) return;
    std::size_t first = sizeof LOCATION_FIELD - 1;
    std::size_t last = count;
    while (first < last && is_blank(data[first]))
        ++first;
    while (last > first && is_blank(data[last - 1]))
        --last;
    has_location_ = true;
    location_overflow_ = last - first > static_cast<std::size_t>(HTTP_LOCATION_MAX);
    if (!location_overflow_) location_.assign(data + first, last - first);
}

void CurlSource::keep_field(const char* data, std::size_t count, const char* name,
                            std::string* out) {
    if (!starts_without_case(data, count, name)) return;
    std::size_t first = std::strlen(name);
    std::size_t last = count;
    while (first < last && is_blank(data[first]))
        ++first;
    while (last > first && is_blank(data[last - 1]))
        --last;
    if (last - first <= static_cast<std::size_t>(HTTP_FIELD_MAX))
        out->assign(data + first, last - first);
}

bool CurlSource::broken() const {
    if (!ended_ || !header_done_) return false;
    return result_ == CURLE_PARTIAL_FILE || result_ == CURLE_RECV_ERROR ||
           result_ == CURLE_SEND_ERROR || result_ == CURLE_GOT_NOTHING;
}

void CurlSource::report_broken() {
    // A body cut short reads as a cut archive, and says nothing of its own.
    if (result_ == CURLE_PARTIAL_FILE || failure_reported_) return;
    const char* reason =
        error_[0] != '\0' ? error_.get() : api_->easy_strerror(static_cast<CURLcode>(result_));
    messages_->say(Msg::https_failed, reason);
    failure_reported_ = true;
}

bool CurlSource::configure(const std::string& url, const FetchSettings& settings) {
    CURL* handle = easy(easy_);
    bool ok = true;
    const auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(api_->easy_setopt(handle, CURLOPT_ERRORBUFFER, error_.get()));
    set(api_->easy_setopt(handle, CURLOPT_URL, url.c_str()));
    // Redirects are followed by the caller, which counts them across http and https.
    set(api_->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
    set(api_->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    set(api_->easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // The path goes out as the URL writes it (percent-encoded), as the HTTP client sends it.
    set(api_->easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L));
    set(api_->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(api_->easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    // Certificates are always checked: against --cacert, else SSL_CERT_FILE, else the
    // system's bundle; SSL_CERT_DIR adds a directory. libcurl reads neither variable.
    set(api_->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(api_->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    const char* ca_file = !settings.ca_file.empty() ? settings.ca_file.c_str()
                                                    : setting_from_environment("SSL_CERT_FILE");
    if (ca_file != nullptr) set(api_->easy_setopt(handle, CURLOPT_CAINFO, ca_file));
    const char* ca_dir = setting_from_environment("SSL_CERT_DIR");
    if (ca_dir != nullptr) set(api_->easy_setopt(handle, CURLOPT_CAPATH, ca_dir));
    set(api_->easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlSource::on_body));
    set(api_->easy_setopt(handle, CURLOPT_WRITEDATA, this));
    set(api_->easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlSource::on_header));
    set(api_->easy_setopt(handle, CURLOPT_HEADERDATA, this));
    // No connection within the time-out, or no byte for that long, ends the transfer. curl
    // judges the speed over the last few seconds, so a stall after a burst would show only
    // seconds later: wait() also watches the time since the last byte.
    stall_limit_ = std::chrono::seconds(settings.timeout_seconds);
    if (settings.timeout_seconds > 0) {
        const long seconds = settings.timeout_seconds;
        set(api_->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds));
        set(api_->easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
        set(api_->easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds));
    }
    if (settings.range_from >= 0) {
        std::string range = std::to_string(settings.range_from) + "-";
        if (settings.range_to >= 0) range += std::to_string(settings.range_to);
        set(api_->easy_setopt(handle, CURLOPT_RANGE, range.c_str()));
    }
    // A user and password of the URL, else those ~/.netrc gives for the host.
    if (has_user_) {
        set(api_->easy_setopt(handle, CURLOPT_USERNAME, user_.c_str()));
        set(api_->easy_setopt(handle, CURLOPT_PASSWORD, password_.c_str()));
    }
    set(api_->easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL)));
    return ok;
}

bool CurlSource::start(const std::string& url, const FetchSettings& settings) {
    auto api = std::make_unique<CurlApi>();
    if (!load_curl(api.get())) {
        messages_->say(Msg::https_failed, "libcurl (libcurl.so.4, 7.85 or later) cannot be loaded");
        return false;
    }
    api_ = std::move(api);
    if (api_->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        messages_->say(Msg::https_failed, "libcurl cannot be initialised");
        return false;
    }
    global_ready_ = true;
    easy_ = api_->easy_init();
    multi_ = api_->multi_init();
    if (easy_ == nullptr || multi_ == nullptr) {
        messages_->say(Msg::https_failed, "libcurl cannot be initialised");
        return false;
    }
    if (!configure(url, settings)) {
        messages_->say(Msg::https_failed, "libcurl does not take the transfer's settings");
        return false;
    }
    const CURLMcode added = api_->multi_add_handle(multi(multi_), easy(easy_));
    if (added != CURLM_OK) {
        messages_->say(Msg::https_failed, api_->multi_strerror(added));
        return false;
    }
    added_ = true;
    // Ends with the header, or with the transfer (then with curl's reason).
    last_progress_ = std::chrono::steady_clock::now();
    while (!header_done_ && perform() && (header_done_ || wait())) {
    }
    if (header_done_) return true;
    (void)end_result();
    return false;
}

bool CurlSource::perform() {
    if (ended_) return false;
    int running = 0;
    const CURLMcode code = api_->multi_perform(multi(multi_), &running);
    if (code != CURLM_OK) {
        ended_ = true;
        result_ = CURLE_RECV_ERROR;
        std::snprintf(error_.get(), CURL_ERROR_SIZE, "%s", api_->multi_strerror(code));
        return false;
    }
    int left = 0;
    while (const CURLMsg* message = api_->multi_info_read(multi(multi_), &left)) {
        if (message->msg == CURLMSG_DONE) {
            ended_ = true;
            result_ = message->data.result;
        }
    }
    return !ended_;
}

bool CurlSource::wait() {
    int wait_ms = POLL_MILLISECONDS;
    if (stall_limit_.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_progress_ + stall_limit_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ended_ = true;
            result_ = CURLE_OPERATION_TIMEDOUT;
            return false;
        }
        if (left.count() < wait_ms) wait_ms = static_cast<int>(left.count());
    }
    const CURLMcode code = api_->multi_poll(multi(multi_), nullptr, 0, wait_ms, nullptr);
    if (code == CURLM_OK) return true;
    ended_ = true;
    result_ = CURLE_RECV_ERROR;
    std::snprintf(error_.get(), CURL_ERROR_SIZE, "%s", api_->multi_strerror(code));
    return false;
}

void CurlSource::resume_if_room() {
    if (!paused_ || ended_ || BUFFER_SIZE - held() < CURL_MAX_WRITE_SIZE) return;
    paused_ = false;
    // Delivers what curl held back, into dest_ and the buffer; may pause again.
    const CURLcode code = api_->easy_pause(easy(easy_), CURLPAUSE_CONT);
    if (code != CURLE_OK) {
        ended_ = true;
        result_ = code;
    }
}

long CurlSource::serve_held(void* buffer, std::size_t count) {
    const std::size_t n = held() < count ? held() : count;
    std::memcpy(buffer, buffer_.get() + begin_, n);
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
    resume_if_room();
    return static_cast<long>(n);
}

long CurlSource::end_result() {
    // A body cut short reads as a cut archive: the reader reports it as for a cut file.
    if (result_ == CURLE_OK || (header_done_ && result_ == CURLE_PARTIAL_FILE)) return 0;
    if (result_ == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connect_time = 0;
        const bool connected =
            header_done_ ||
            (api_->easy_getinfo(easy(easy_), CURLINFO_CONNECT_TIME_T, &connect_time) == CURLE_OK &&
             connect_time > 0);
        // Said where the reader stands (or held for it); its report of the failed read follows.
        if (!failure_reported_) {
            messages_->say(connected ? Msg::receive_timed_out : Msg::connect_timed_out,
                           host_.c_str());
            messages_->set_failed();
            failure_reported_ = true;
        }
        return -1;
    }
    // A broken transfer's message waits: the rest may still be asked for.
    if (broken()) return -1;
    if (!failure_reported_) {
        const char* reason =
            error_[0] != '\0' ? error_.get() : api_->easy_strerror(static_cast<CURLcode>(result_));
        messages_->say(Msg::https_failed, reason);
        failure_reported_ = true;
    }
    return -1;
}

long CurlSource::read(void* buffer, std::size_t count) {
    if (held() > 0) return serve_held(buffer, count);
    if (ended_) return end_result();
    dest_ = static_cast<char*>(buffer);
    dest_room_ = count;
    dest_got_ = 0;
    // The time-out counts from here: while the reader was away, curl was not driven.
    last_progress_ = std::chrono::steady_clock::now();
    resume_if_room();
    // Waits until curl has delivered something, or the transfer has ended.
    while (dest_got_ == 0 && held() == 0 && perform() && (dest_got_ > 0 || wait())) {
    }
    dest_ = nullptr;
    if (dest_got_ > 0) return static_cast<long>(dest_got_);
    if (held() > 0) return serve_held(buffer, count);
    return end_result();
}

FetchResult fetch_https(const Url& url, const FetchSettings& settings, Messages& messages) {
    // An empty host would leave the host to curl's reading of "https:///...".
    if (url.host.empty()) {
        messages.say(Msg::invalid_url);
        messages.set_failed();
        return FetchResult{};
    }
    Url encoded = url;
    encoded.target = percent_encode(url.target);
    auto source = std::make_unique<CurlSource>(url.host, messages);
    if (url.has_user) source->set_credentials(url.user, url.password);
    const bool started = source->start(url_text(encoded), settings);
    if (started && source->has_location() && source->location_overflow()) {
        messages.say(Msg::location_too_long);
    }
    if (!started || (source->has_location() && source->location_overflow())) {
        messages.set_failed();
        return FetchResult{};
    }
    FetchResult result;
    result.status = source->status();
    result.has_location = source->has_location();
    result.location = source->location();
    result.etag = source->etag();
    result.last_modified = source->last_modified();
    result.range_start = source->range_start();
    result.accepts_ranges = source->accepts_ranges();
    result.file_size = result.status == 206 ? source->range_total() : source->origin_size();
    result.content_range = source->content_range();
    result.body = std::move(source);
    return result;
}
