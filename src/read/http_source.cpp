#include "read/http_source.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "read/dotted_quad.h"
#include "read/http_response.h"
#include "read/socket_source.h"

namespace {

constexpr char URL_PREFIX[] = "http://";
constexpr std::size_t URL_PREFIX_LEN = sizeof URL_PREFIX - 1;
constexpr std::size_t REQUEST_BUFFER_SIZE = 1024;
// More addresses than any lookup of a test or real name gives; the rest would go untried.
constexpr int MAX_ADDRESSES = 64;

}  // namespace

bool is_url(const char* name) {
    return std::strncmp(name, URL_PREFIX, URL_PREFIX_LEN) == 0;
}

int format_http_request(char* buffer, std::size_t size, const char* host, const char* path) {
    const int n =
        std::snprintf(buffer, size, "GET /%s HTTP/1.0\r\nHost: %s:80\r\n\r\n", path, host);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return -1;
    return n;
}

std::unique_ptr<ByteSource> open_http_source(const char* url, Messages& messages) {
    const char* rest = url + URL_PREFIX_LEN;
    const char* slash = std::strchr(rest, '/');
    if (slash == nullptr) messages.fatal(Msg::invalid_url);
    const std::string host(rest, static_cast<std::size_t>(slash - rest));
    const char* path = slash + 1;
    // Refused before any lookup: a request that does not fit is never sent in part.
    char request[REQUEST_BUFFER_SIZE];
    const int request_length = format_http_request(request, sizeof request, host.c_str(), path);
    if (request_length < 0) messages.fatal(Msg::url_too_long);

    NetAddress addresses[MAX_ADDRESSES];
    int count = platform_resolve(host.c_str(), "80", addresses, MAX_ADDRESSES);
    if (count < 0) {
        uint32_t address = 0;
        if (parse_dotted_quad(host.c_str(), &address) == 0) messages.fatal(Msg::lookup_failed);
        addresses[0].address = address;
        addresses[0].port = platform_htons(80);
        count = 1;
    }
    if (count == 0) messages.fatal(Msg::no_address);

    SocketHandle sock = NO_SOCKET;
    for (int i = 0; i < count && sock == NO_SOCKET; ++i) {
        int error = 0;
        sock = platform_connect(&addresses[i], &error);
        if (sock == NO_SOCKET) messages.say(Msg::connect_failed, error);
    }
    if (sock == NO_SOCKET) messages.fatal(Msg::open_failed);
    auto source = std::make_unique<SocketSource>(sock);

    // A short or failed send shows as a response that never comes or closes early.
    (void)platform_send(sock, request, static_cast<std::size_t>(request_length));

    HttpHeaderScan scan{};
    if (skip_http_header(*source, &scan) != 0) messages.fatal(Msg::read_error);
    const int status = http_status(&scan);
    if (status < 0) messages.fatal(Msg::invalid_http_response);
    if (status < 200 || status > 299) messages.fatal(Msg::http_error, status);
    return source;
}
