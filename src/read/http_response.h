// The header of an HTTP response: where it ends, the status line's code, and the two
// fields the program uses (Location and Content-Length).
#pragma once

#include <cstdint>

#include "read/byte_source.h"

/// Longest Location value kept; a longer one is marked as cut (location_overflow).
inline constexpr int HTTP_LOCATION_MAX = 8192;

/// Progress through one HTTP response header, fed a byte at a time. Start from all zero.
/// Its memory is fixed: a header of any length is scanned in it.
struct HttpHeaderScan {
    int matched;      // bytes of CR LF CR LF matched so far, 0 to 4
    int status_step;  // how much of "HTTP/<version> <3 digits>" has been seen; -1 malformed
    int code;         // digits of the status code read so far
    int line_step;    // where in the current line the field scan is (see http_response.cpp)
    int name_length;  // bytes of the current line's field name matched so far
    int field;        // the field whose value is being read, or whose name may still match
    bool has_location;
    bool location_overflow;  // the value was longer than HTTP_LOCATION_MAX bytes
    int location_length;
    char location[HTTP_LOCATION_MAX];  // the first Location value, blanks around it removed
    bool has_length;                   // a Content-Length of digits only was read
    int length_step;  // progress through a Content-Length value (see http_response.cpp)
    int64_t content_length;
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
