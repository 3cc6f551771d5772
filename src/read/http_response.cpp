#include "read/http_response.h"

namespace {

constexpr char STATUS_PREFIX[] = "HTTP/";
constexpr int STATUS_PREFIX_LEN = sizeof STATUS_PREFIX - 1;
// Steps of the status-line scan after the prefix.
constexpr int STEP_VERSION = STATUS_PREFIX_LEN;   // inside the version, up to a blank
constexpr int STEP_BLANKS = STEP_VERSION + 1;     // blanks before the code
constexpr int STEP_DIGITS = STEP_BLANKS + 1;      // one digit of the code read, then two more
constexpr int STEP_AFTER_CODE = STEP_DIGITS + 2;  // three digits read: a blank or line end follows
constexpr int STEP_DONE = STEP_AFTER_CODE + 1;
constexpr int STEP_MALFORMED = -1;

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

}  // namespace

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

int skip_http_header(ByteSource& source, HttpHeaderScan* scan) {
    *scan = HttpHeaderScan{};
    // One byte per pass, so the loop ends with the connection.
    for (;;) {
        unsigned char byte = 0;
        if (source.read(&byte, 1) != 1) return -1;
        if (http_header_feed(scan, byte) == 1) return 0;
    }
}
