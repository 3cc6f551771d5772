// HTTPS through the platform's own client (WinHTTP on Windows), behind platform_https_*.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "read/fetch.h"
#include "read/http_response.h"

namespace {

constexpr std::size_t REASON_SIZE = 512;

/// The body of one HTTPS response, read through the platform's client.
class PlatformHttpsSource : public ResponseBody {
   public:
    PlatformHttpsSource(HttpsRequest* request, Messages& messages)
        : request_(request), messages_(&messages), size_(platform_https_length(request)) {}
    ~PlatformHttpsSource() override { platform_https_close(request_); }
    PlatformHttpsSource(const PlatformHttpsSource&) = delete;
    PlatformHttpsSource& operator=(const PlatformHttpsSource&) = delete;

    long read(void* buffer, std::size_t count) override {
        if (ended_) return 0;
        if (failed_) return -1;
        char reason[REASON_SIZE];
        const long n = platform_https_read(request_, buffer, count, reason, sizeof reason);
        if (n < 0) {
            // Reported once; the reader then says what it lacks.
            messages_->say(Msg::https_failed, reason);
            failed_ = true;
            return -1;
        }
        if (n == 0) ended_ = true;
        received_ += static_cast<uint64_t>(n);
        return n;
    }
    uint64_t origin_bytes() const override { return received_; }
    void use_messages(Messages& messages) override { messages_ = &messages; }
    int64_t origin_size() const override { return size_; }

   private:
    HttpsRequest* request_;
    Messages* messages_;
    int64_t size_;
    uint64_t received_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// The result of a request that got no response, after `message` (with `reason`).
FetchResult no_response(Messages& messages, Msg message, const char* reason) {
    messages.say(message, reason);
    messages.set_failed();
    return FetchResult{};
}

}  // namespace

// Ranges are not asked for here: a ranged request gets the whole body, which its caller
// refuses as it does a server's that does not take ranges.
FetchResult fetch_https(const Url& url, const FetchSettings& settings, Messages& messages) {
    if (url.host.empty()) return no_response(messages, Msg::invalid_url, "");
    char reason[REASON_SIZE];
    const std::string target = percent_encode(url.target);
    HttpsRequest* request = platform_https_open(url.host.c_str(), url.port, target.c_str(),
                                                settings.ca_file.c_str(), reason, sizeof reason);
    if (request == nullptr) return no_response(messages, Msg::https_failed, reason);
    auto source = std::make_unique<PlatformHttpsSource>(request, messages);
    FetchResult result;
    result.status = platform_https_status(request);
    auto location = std::make_unique<char[]>(HTTP_LOCATION_MAX + 1);
    const long length = platform_https_location(request, location.get(), HTTP_LOCATION_MAX + 1);
    if (length == -2) return no_response(messages, Msg::location_too_long, "");
    if (length >= 0) {
        result.has_location = true;
        result.location.assign(location.get(), static_cast<std::size_t>(length));
    }
    result.file_size = source->origin_size();
    result.body = std::move(source);
    return result;
}
