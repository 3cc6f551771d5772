// The header of an HTTP response: where it ends, the status line's code, and the fields the
// program uses (Location, Content-Length, and for resuming ETag, Last-Modified, Content-Range).
#pragma once

#include <cstdint>

#include "read/byte_source.h"

/// Longest Location value kept; a longer one is marked as cut (location_overflow).
inline constexpr int HTTP_LOCATION_MAX = 8192;
/// Longest ETag, Last-Modified or Content-Range value kept; a longer one is not kept at all.
inline constexpr int HTTP_FIELD_MAX = 256;

/// The fields kept as text beside Location, by index into HttpHeaderScan::texts.
enum HttpTextField {
    HTTP_ETAG,
    HTTP_LAST_MODIFIED,
    HTTP_CONTENT_RANGE,
    HTTP_ACCEPT_RANGES,
    HTTP_TEXT_FIELDS
};

/// One short field's value as received, blanks around it removed.
struct HttpFieldText {
    bool present;  // the field came, and its value fit
    int length;
    char text[HTTP_FIELD_MAX];
};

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
    HttpFieldText texts[HTTP_TEXT_FIELDS];  // ETag, Last-Modified, Content-Range, Accept-Ranges
    int text_length;                        // bytes of the current short value so far
    bool text_overflow;                     // the current short value is longer than kept
};

/// Takes the next byte of the response. Returns 1 once the header has ended (the byte after
/// the one that ended it is the first byte of the body), else 0.
int http_header_feed(HttpHeaderScan* scan, unsigned char byte);

/// The status code of the response fed so far: "HTTP/<version> <3 digits>" followed by a
/// blank or a line end. Returns -1 while the status line has not given one (or never will).
int http_status(const HttpHeaderScan* scan);

/// The first byte of the range a 206 response holds ("bytes FIRST-LAST/SIZE"), or -1 when
/// the response has no Content-Range of that form.
int64_t http_range_start(const HttpHeaderScan* scan);

/// The whole file's size a 206 response's Content-Range gives ("bytes FIRST-LAST/SIZE"), or -1
/// (no such field, or "/*").
int64_t http_range_total(const HttpHeaderScan* scan);

/// Whether the response said "Accept-Ranges: bytes".
bool http_accepts_ranges(const HttpHeaderScan* scan);

/// Reads the response header from `source` one byte per read, up to the CR LF CR LF that
/// ends it, leaving the body unread. Returns 0, or -1 when the input ended or failed first.
int skip_http_header(ByteSource& source, HttpHeaderScan* scan);
