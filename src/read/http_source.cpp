#include "read/http_source.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "read/dotted_quad.h"
#include "read/fetch.h"
#include "read/http_response.h"
#include "read/socket_source.h"

namespace {

constexpr std::size_t REQUEST_BUFFER_SIZE = 1024;
// More addresses than any lookup of a test or real name gives; the rest would go untried.
constexpr int MAX_ADDRESSES = 64;

}  // namespace

int format_http_request(char* buffer, std::size_t size, const char* host, int port,
                        const char* target) {
    const int n =
        std::snprintf(buffer, size, "GET %s HTTP/1.0\r\nHost: %s:%d\r\n\r\n", target, host, port);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return -1;
    return n;
}

FetchResult fetch_http(const Url& url, Messages& messages) {
    // Refused before any lookup: a request that does not fit is never sent in part.
    char request[REQUEST_BUFFER_SIZE];
    const std::string target = percent_encode(url.target);
    const int request_length =
        format_http_request(request, sizeof request, url.host.c_str(), url.port, target.c_str());
    if (request_length < 0) messages.fatal(Msg::url_too_long);

    NetAddress addresses[MAX_ADDRESSES];
    const std::string service = std::to_string(url.port);
    int count = platform_resolve(url.host.c_str(), service.c_str(), addresses, MAX_ADDRESSES);
    if (count < 0) {
        uint32_t address = 0;
        if (parse_dotted_quad(url.host.c_str(), &address) == 0) messages.fatal(Msg::lookup_failed);
        addresses[0].address = address;
        addresses[0].port = platform_htons(static_cast<uint16_t>(url.port));
        count = 1;
    }
    if (count == 0) messages.fatal(Msg::no_address);

    SocketHandle sock = NO_SOCKET;
    for (int i = 0; i < count && sock == NO_SOCKET; ++i) {
        int error = 0;
        sock = platform_connect(&addresses[i], &error);
        if (sock == NO_SOCKET) messages.say(Msg::connect_failed, error);
    }
    if (sock == NO_SOCKET) {
        const std::string where = url.host + ":" + service;
        messages.fatal(Msg::connect_all_failed, where.c_str());
    }
    auto source = std::make_unique<SocketSource>(sock);

    // A short or failed send shows as a response that never comes or closes early.
    (void)platform_send(sock, request, static_cast<std::size_t>(request_length));

    // The scan holds a Location of up to HTTP_LOCATION_MAX bytes: it lives on the heap.
    const auto scan = std::make_unique<HttpHeaderScan>();
    if (skip_http_header(*source, scan.get()) != 0) messages.fatal(Msg::read_error);
    FetchResult result;
    result.status = http_status(scan.get());
    if (result.status < 0) messages.fatal(Msg::invalid_http_response);
    if (scan->has_location) {
        if (scan->location_overflow) messages.fatal(Msg::location_too_long);
        result.has_location = true;
        result.location.assign(scan->location, static_cast<std::size_t>(scan->location_length));
    }
    source->body_starts(scan->has_length ? scan->content_length : -1);
    result.body = std::move(source);
    return result;
}
