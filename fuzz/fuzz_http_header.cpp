// The skip of an HTTP response header, byte by byte and through a byte source, the request
// text in buffers of every size, and the URL rules on the same bytes.
//
// Input: one byte that sizes the request buffer, then the response.
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "read/http_response.h"
#include "read/http_source.h"
#include "read/url.h"

namespace {

// A connection that delivers the response and then closes.
class Response : public ByteSource {
   public:
    Response(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    long read(void* buffer, size_t count) override {
        if (taken == size_ || count == 0) return 0;
        *static_cast<uint8_t*>(buffer) = data_[taken++];
        return 1;
    }
    size_t taken = 0;

   private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t buffer_size = data[0] * 8u + 1;
    const uint8_t* response = data + 1;
    const size_t response_size = size - 1;

    HttpHeaderScan scan{};
    size_t end = 0;  // bytes up to and including the one that ended the header, or 0
    for (size_t i = 0; i < response_size; ++i) {
        const int done = http_header_feed(&scan, response[i]);
        if (scan.matched < 0 || scan.matched > 4) finding("match count out of range");
        if (done == 1) {
            end = i + 1;
            break;
        }
    }
    if (end != 0 && std::memcmp(response + end - 4, "\r\n\r\n", 4) != 0) {
        finding("header ended without CR LF CR LF");
    }
    const int status = http_status(&scan);
    if (status < -1 || status > 999) finding("status out of range");
    if (status >= 0 && std::memcmp(response, "HTTP/", 5) != 0) finding("status without HTTP/");

    Response connection(response, response_size);
    HttpHeaderScan fetched{};
    const int rc = skip_http_header(connection, &fetched);
    if ((rc == 0) != (end != 0) || (rc == 0 && connection.taken != end)) {
        finding("fetching skip disagrees with the byte feed");
    }
    if (rc == 0 && http_status(&fetched) != status) finding("status differs");
    if (scan.location_length < 0 || scan.location_length > HTTP_LOCATION_MAX) {
        finding("location length out of range");
    }

    // Host and path from the response, in a buffer that may be too small.
    const std::string text(reinterpret_cast<const char*>(response), response_size);
    const size_t cut = text.find('/');
    const std::string host = text.substr(0, cut);
    const std::string path = cut == std::string::npos ? "" : text.substr(cut + 1);
    std::vector<char> buffer(buffer_size);
    std::string target = "/";
    target += path.c_str();
    const int n =
        format_http_request(buffer.data(), buffer.size(), host.c_str(), 80, target.c_str());
    const std::string request =
        "GET " + target + " HTTP/1.0\r\nHost: " + std::string(host.c_str()) + ":80\r\n\r\n";
    if (request.size() < buffer_size) {
        if (n != static_cast<int>(request.size()) || request != buffer.data()) {
            finding("request text differs");
        }
    } else if (n != -1) {
        finding("a request that does not fit was made");
    }

    // The same bytes as a URL, as a Location against a URL, and as a target to encode.
    Url url;
    if (parse_url(("http://" + text).c_str(), &url) == UrlStatus::ok) {
        if (url.port < 1 || url.port > 65535) finding("port out of range");
        Url next;
        if (resolve_location(url, text, &next) == UrlStatus::ok && next.target.empty()) {
            finding("a resolved location without a target");
        }
    }
    const std::string encoded = percent_encode(text);
    for (const char c : encoded) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) finding("an encoded target holds a byte to encode");
    }
    return 0;
}
