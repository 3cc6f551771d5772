// The header of an HTTP response: where it ends, and the status line's code.
#pragma once

#include "read/byte_source.h"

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

/// Reads the response header from `source` one byte per read, up to the CR LF CR LF that
/// ends it, leaving the body unread. Returns 0, or -1 when the input ended or failed first.
int skip_http_header(ByteSource& source, HttpHeaderScan* scan);
