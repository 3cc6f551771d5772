#include "read/archive_source.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "platform/platform.h"

namespace {

constexpr char URL_PREFIX[] = "http://";
constexpr std::size_t URL_PREFIX_LEN = sizeof URL_PREFIX - 1;
constexpr std::size_t REQUEST_BUFFER_SIZE = 1024;
// More addresses than any lookup of a test or real name gives; the rest would go untried.
constexpr int MAX_ADDRESSES = 64;

constexpr char STATUS_PREFIX[] = "HTTP/";
constexpr int STATUS_PREFIX_LEN = sizeof STATUS_PREFIX - 1;
// Steps of the status-line scan after the prefix.
constexpr int STEP_VERSION = STATUS_PREFIX_LEN;   // inside the version, up to a blank
constexpr int STEP_BLANKS = STEP_VERSION + 1;     // blanks before the code
constexpr int STEP_DIGITS = STEP_BLANKS + 1;      // one digit of the code read, then two more
constexpr int STEP_AFTER_CODE = STEP_DIGITS + 2;  // three digits read: a blank or line end follows
constexpr int STEP_DONE = STEP_AFTER_CODE + 1;
constexpr int STEP_MALFORMED = -1;

char request_buffer[REQUEST_BUFFER_SIZE];

// strtoul with the 32-bit unsigned long of the platform the numbers were meant for: a
// magnitude above 32 bits gives 0xFFFFFFFF, a minus sign negates modulo 2^32.
uint32_t text_to_u32(const char* text, char** stop) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)) != 0)
        ++p;
    const bool negative = *p == '-';
    errno = 0;
    const unsigned long long value = std::strtoull(text, stop, 0);
    if (errno == ERANGE) return 0xFFFFFFFFu;
    const unsigned long long magnitude = negative ? 0 - value : value;
    if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

void advance_status(HttpHeaderScan* scan, unsigned char byte) {
    const int step = scan->status_step;
    if (step == STEP_MALFORMED || step == STEP_DONE) return;
    const bool digit = byte >= '0' && byte <= '9';
    int next = STEP_MALFORMED;
    if (step < STATUS_PREFIX_LEN) {
        if (byte == static_cast<unsigned char>(STATUS_PREFIX[step])) next = step + 1;
    } else if (step == STEP_VERSION) {
        if (byte == ' ') {
            next = STEP_BLANKS;
        } else if (byte != '\r' && byte != '\n') {
            next = STEP_VERSION;
        }
    } else if (step == STEP_BLANKS) {
        if (byte == ' ') {
            next = STEP_BLANKS;
        } else if (digit) {
            scan->code = byte - '0';
            next = STEP_DIGITS;
        }
    } else if (step < STEP_AFTER_CODE) {
        if (digit) {
            scan->code = scan->code * 10 + (byte - '0');
            next = step + 1;
        }
    } else if (byte == ' ' || byte == '\r' || byte == '\n') {
        next = STEP_DONE;
    }
    scan->status_step = next;
}

long receive(int sock, void* buffer, long count) {
    return platform_recv(sock, buffer, static_cast<std::size_t>(count));
}

int open_url(char* url) {
    char* host = url + URL_PREFIX_LEN;
    char* slash = std::strchr(host, '/');
    if (slash == nullptr) fatal("invalid url syntax!\n");
    *slash = '\0';
    const char* path = slash + 1;
    // Refused before any lookup: a request that does not fit is never sent in part.
    const int request_length =
        format_http_request(request_buffer, sizeof request_buffer, host, path);
    if (request_length < 0) fatal("url too long!\n");

    NetAddress addresses[MAX_ADDRESSES];
    int count = platform_resolve(host, "80", addresses, MAX_ADDRESSES);
    if (count < 0) {
        uint32_t address = 0;
        if (parse_dotted_quad(host, &address) == 0) fatal("getaddrinfo failed!\n");
        addresses[0].address = address;
        addresses[0].port = platform_htons(80);
        count = 1;
    }
    if (count == 0) fatal("could not resolve name in url\n");

    int sock = -1;
    for (int i = 0; i < count && sock < 0; ++i) {
        sock = platform_connect(&addresses[i]);
        if (sock < 0) std::fprintf(stderr, "connect failed, error %d!\n", platform_socket_error());
    }
    if (sock < 0) fatal("open failed!\n");

    // A short or failed send shows as a response that never comes or closes early.
    (void)platform_send(sock, request_buffer, static_cast<std::size_t>(request_length));

    HttpHeaderScan scan{};
    if (skip_http_header(sock, receive, &scan) != 0) fatal("read error!\n");
    const int status = http_status(&scan);
    if (status < 0) fatal("invalid http response!\n");
    if (status < 200 || status > 299) {
        char message[32];
        std::snprintf(message, sizeof message, "http error %d!\n", status);
        fatal(message);
    }
    input_is_socket = true;
    return sock;
}

}  // namespace

int parse_dotted_quad(const char* text, uint32_t* address) {
    uint32_t bits = 0;
    int shift = 24;
    const char* position = text;
    // Each pass moves past one '.', so the passes end with the text.
    for (;;) {
        char* stop = nullptr;
        const uint32_t value = text_to_u32(position, &stop);
        if (*stop == '\0') {
            bits |= value;
            *address = platform_htonl(bits);
            return 1;
        }
        if (*stop != '.' || value > 255) return 0;
        bits |= value << shift;
        if (shift > 0) shift -= 8;
        position = stop + 1;
    }
}

int format_http_request(char* buffer, std::size_t size, const char* host, const char* path) {
    const int n =
        std::snprintf(buffer, size, "GET /%s HTTP/1.0\r\nHost: %s:80\r\n\r\n", path, host);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return -1;
    return n;
}

int http_header_feed(HttpHeaderScan* scan, unsigned char byte) {
    if (scan->matched == 4) return 1;  // bytes after the header are the body's
    advance_status(scan, byte);
    // CR at even counts, LF at odd; a byte that breaks the match is not tried as a new CR.
    const unsigned char expected = scan->matched % 2 == 0 ? 13 : 10;  // CR, LF
    scan->matched = byte == expected ? scan->matched + 1 : 0;
    return scan->matched == 4 ? 1 : 0;
}

int http_status(const HttpHeaderScan* scan) {
    return scan->status_step == STEP_DONE ? scan->code : -1;
}

int skip_http_header(int sock, FetchInput fetch, HttpHeaderScan* scan) {
    *scan = HttpHeaderScan{};
    // One byte per pass, so the loop ends with the connection.
    for (;;) {
        unsigned char byte = 0;
        if (fetch(sock, &byte, 1) != 1) return -1;
        if (http_header_feed(scan, byte) == 1) return 0;
    }
}

int open_archive_source(char* archive_name) {
    if (std::strncmp(archive_name, URL_PREFIX, URL_PREFIX_LEN) == 0) return open_url(archive_name);
    const int fd = platform_open_read(archive_name);
    input_is_socket = false;
    if (fd < 0) fatal("open failed!\n");
    return fd;
}
