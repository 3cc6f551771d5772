// Where the archive being read comes from: a local file or an HTTP server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "read/archive_read.h"

/// Opens the archive named `archive_name` for reading and sets input_is_socket. A name that
/// begins with "http://" is fetched over HTTP (the name is cut in place). Ends the process
/// with a message when the source cannot be opened.
int open_archive_source(char* archive_name);

/// Reads an IPv4 address written as one to four numbers (decimal, 0x hexadecimal or 0 octal)
/// separated by dots; the last number fills the bits the earlier ones left. Returns 1 with
/// `address` set in network byte order, or 0 with `address` untouched.
int parse_dotted_quad(const char* text, uint32_t* address);

/// Formats the GET request for `path` on `host` into `buffer`. Returns the text's length
/// without its NUL, or -1 when it does not fit in `size` bytes (nothing past them is written).
int format_http_request(char* buffer, std::size_t size, const char* host, const char* path);

/// Progress through one HTTP response header, fed a byte at a time. Start from all zero.
struct HttpHeaderScan {
    int matched;      // bytes of CR LF CR LF matched so far, 0 to 4
    int status_step;  // how much of "HTTP/<version> <3 digits>" has been seen; -1 malformed
    int code;         // digits of the status code read so far
};

/// Takes the next byte of the response. Returns 1 once the header has ended (the byte after
/// the one that ended it is the first byte of the body), else 0.
int http_header_feed(HttpHeaderScan* scan, unsigned char byte);

/// The status code of the response fed so far: "HTTP/<version> <3 digits>" followed by a
/// blank or a line end. Returns -1 while the status line has not given one (or never will).
int http_status(const HttpHeaderScan* scan);

/// Reads the response header from `sock` one byte per fetch, up to the CR LF CR LF that ends
/// it, leaving the body unread. Returns 0, or -1 when the connection closed or failed first.
int skip_http_header(int sock, FetchInput fetch, HttpHeaderScan* scan);
