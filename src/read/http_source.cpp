#include "read/http_source.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "read/dotted_quad.h"
#include "read/fetch.h"
#include "read/http_proxy.h"
#include "read/http_response.h"
#include "read/socket_source.h"

namespace {

constexpr std::size_t REQUEST_BUFFER_SIZE = 1024;
// More addresses than any lookup of a test or real name gives; the rest would go untried.
constexpr int MAX_ADDRESSES = 64;
constexpr int MILLISECONDS = 1000;

// The value of an environment variable that is set and not empty, or "".
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The proxy for `url`: http_proxy unless no_proxy (or NO_PROXY) leaves the host out. As curl,
// the upper-case HTTP_PROXY is not read (a web server's CGI sets it from a request field).
bool proxy_for(const Url& url, Url* proxy) {
    const std::string setting = environment("http_proxy");
    if (setting.empty()) return false;
    std::string no_proxy = environment("no_proxy");
    if (no_proxy.empty()) no_proxy = environment("NO_PROXY");
    if (bypasses_proxy(lookup_host(url), no_proxy)) return false;
    return parse_proxy(setting, proxy);
}

std::string field(const HttpFieldText& text) {
    return text.present ? std::string(text.text, static_cast<std::size_t>(text.length)) : "";
}

// Connects to the first address of `server` that takes the connection; returns NO_SOCKET after
// a message when none does.
SocketHandle connect_to(const Url& server, int timeout_ms, Messages& messages) {
    NetAddress addresses[MAX_ADDRESSES];
    // An empty host is the IPv4 "any" address, which connects to the machine itself.
    const std::string host = server.host.empty() ? "0.0.0.0" : lookup_host(server);
    const std::string service = std::to_string(server.port);
    int count = platform_resolve(host.c_str(), service.c_str(), addresses, MAX_ADDRESSES);
    if (count < 0) {
        uint32_t address = 0;
        if (parse_dotted_quad(host.c_str(), &address) == 0) {
            messages.say(Msg::lookup_failed);
            return NO_SOCKET;
        }
        addresses[0] = platform_ipv4_address(address, static_cast<uint16_t>(server.port));
        count = 1;
    }
    if (count == 0) {
        messages.say(Msg::no_address);
        return NO_SOCKET;
    }

    const std::string where = server.host + ":" + service;
    bool timed_out = false;
    SocketHandle sock = NO_SOCKET;
    for (int i = 0; i < count && sock == NO_SOCKET; ++i) {
        int error = 0;
        sock = platform_connect(&addresses[i], timeout_ms, &error);
        if (sock != NO_SOCKET) break;
        if (platform_timed_out(error)) {
            timed_out = true;
        } else {
            messages.say(Msg::connect_failed, error);
        }
    }
    if (sock == NO_SOCKET) {
        messages.say(timed_out ? Msg::connect_timed_out : Msg::connect_all_failed, where.c_str());
    }
    return sock;
}

// The result of a request that got no response, its message written.
FetchResult no_response(Messages& messages) {
    messages.set_failed();
    return FetchResult{};
}

}  // namespace

int format_http_request(char* buffer, std::size_t size, const char* host, int port,
                        const char* target) {
    const int n =
        std::snprintf(buffer, size, "GET %s HTTP/1.0\r\nHost: %s:%d\r\n\r\n", target, host, port);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return -1;
    return n;
}

FetchResult fetch_http(const Url& url, const FetchSettings& settings, Messages& messages) {
    Url proxy;
    const bool proxied = proxy_for(url, &proxy);
    // A proxy is sent the whole URL; the server itself the path.
    std::string target = percent_encode(url.target);
    if (proxied) target = "http://" + url.host + ":" + std::to_string(url.port) + target;

    // Refused before any lookup: a request that does not fit is never sent in part.
    char request[REQUEST_BUFFER_SIZE];
    const int request_length =
        format_http_request(request, sizeof request, url.host.c_str(), url.port, target.c_str());
    if (request_length < 0) {
        messages.say(Msg::url_too_long);
        return no_response(messages);
    }
    // The fields beside Host go before the blank line that ends the request.
    std::string text(request, static_cast<std::size_t>(request_length) - 2);
    if (url.has_user)
        text += "Authorization: " + basic_credentials(url.user, url.password) + "\r\n";
    if (proxied && proxy.has_user) {
        text += "Proxy-Authorization: " + basic_credentials(proxy.user, proxy.password) + "\r\n";
    }
    if (settings.range_from >= 0) {
        text += "Range: bytes=" + std::to_string(settings.range_from) + "-";
        if (settings.range_to >= 0) text += std::to_string(settings.range_to);
        text += "\r\n";
    }
    text += "\r\n";

    const int timeout_ms =
        settings.timeout_seconds > 0 ? settings.timeout_seconds * MILLISECONDS : -1;
    const Url& server = proxied ? proxy : url;
    const SocketHandle sock = connect_to(server, timeout_ms, messages);
    if (sock == NO_SOCKET) return no_response(messages);
    auto source = std::make_unique<SocketSource>(sock, timeout_ms, server.host, messages);

    // A short or failed send shows as a response that never comes or closes early.
    (void)platform_send(sock, text.data(), text.size());

    // The scan holds a Location of up to HTTP_LOCATION_MAX bytes: it lives on the heap.
    const auto scan = std::make_unique<HttpHeaderScan>();
    if (skip_http_header(*source, scan.get()) != 0) {
        if (!source->timed_out()) messages.say(Msg::read_error);  // else said, naming the host
        return no_response(messages);
    }
    FetchResult result;
    result.status = http_status(scan.get());
    if (result.status < 0) {
        messages.say(Msg::invalid_http_response);
        return no_response(messages);
    }
    if (scan->has_location) {
        if (scan->location_overflow) {
            messages.say(Msg::location_too_long);
            return no_response(messages);
        }
        result.has_location = true;
        result.location.assign(scan->location, static_cast<std::size_t>(scan->location_length));
    }
    result.etag = field(scan->texts[HTTP_ETAG]);
    result.last_modified = field(scan->texts[HTTP_LAST_MODIFIED]);
    result.range_start = http_range_start(scan.get());
    result.accepts_ranges = http_accepts_ranges(scan.get());
    result.file_size = result.status == 206 ? http_range_total(scan.get())
                       : scan->has_length   ? scan->content_length
                                            : -1;
    result.content_range = field(scan->texts[HTTP_CONTENT_RANGE]);
    source->body_starts(scan->has_length ? scan->content_length : -1);
    result.body = std::move(source);
    return result;
}

FetchResult try_fetch_url(const Url& url, const FetchSettings& settings, Messages& messages) {
    return url.scheme == UrlScheme::https ? fetch_https(url, settings, messages)
                                          : fetch_http(url, settings, messages);
}

FetchResult fetch_url(const Url& url, const FetchSettings& settings, Messages& messages) {
    FetchResult result = try_fetch_url(url, settings, messages);
    if (result.status == 0) messages.end_run();
    return result;
}
