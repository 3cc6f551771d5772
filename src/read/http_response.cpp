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

// Steps of the field scan, per line. The first line is the status line.
constexpr int LINE_STATUS = 0;
constexpr int LINE_START = 1;   // at the first byte of a line
constexpr int LINE_NAME = 2;    // inside a field name that may still be one of FIELDS
constexpr int LINE_SKIP = 3;    // the rest of the line does not matter
constexpr int LINE_BLANKS = 4;  // blanks after the ':' of a field of FIELDS
constexpr int LINE_VALUE = 5;   // the value of that field

// The fields looked for, by index; names in lower case (field names have no case).
constexpr const char* FIELDS[] = {"location",      "content-length", "etag",
                                  "last-modified", "content-range",  "accept-ranges"};
constexpr int FIELD_COUNT = 6;
constexpr int FIELD_LOCATION = 0;
constexpr int FIELD_LENGTH = 1;
// The short text fields follow in the order of HttpTextField.
constexpr int FIELD_FIRST_TEXT = 2;
constexpr int ALL_FIELDS = (1 << FIELD_COUNT) - 1;

// Steps of a Content-Length value.
constexpr int LENGTH_INVALID = 0;
constexpr int LENGTH_FIRST = 1;   // no digit yet
constexpr int LENGTH_DIGITS = 2;  // digits
constexpr int LENGTH_AFTER = 3;   // blanks after the digits
// More digits than any real length; stops the number before it overflows.
constexpr int64_t LENGTH_LIMIT = INT64_C(1) << 56;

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

bool is_blank(unsigned char byte) {
    return byte == ' ' || byte == '\t';
}

unsigned char lower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The field of FIELDS in `candidates` whose whole name is `length` bytes long, or -1.
int whole_name(int candidates, int length) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if ((candidates & (1 << i)) != 0 && FIELDS[i][length] == '\0') return i;
    }
    return -1;
}

// A ':' after a field name: the value that follows is read, or the line skipped.
int begin_value(HttpHeaderScan* scan) {
    const int field = whole_name(scan->field, scan->name_length);
    scan->field = field;
    if (field == FIELD_LOCATION && !scan->has_location) {
        scan->location_length = 0;
        return LINE_BLANKS;
    }
    if (field == FIELD_LENGTH) {
        scan->length_step = LENGTH_FIRST;
        scan->content_length = 0;
        return LINE_BLANKS;
    }
    if (field >= FIELD_FIRST_TEXT && !scan->texts[field - FIELD_FIRST_TEXT].present) {
        scan->text_length = 0;
        scan->text_overflow = false;
        return LINE_BLANKS;
    }
    return LINE_SKIP;
}

void take_value_byte(HttpHeaderScan* scan, unsigned char byte) {
    if (scan->field == FIELD_LOCATION) {
        if (scan->location_length == HTTP_LOCATION_MAX) {
            scan->location_overflow = true;
            return;
        }
        scan->location[scan->location_length++] = static_cast<char>(byte);
        return;
    }
    if (scan->field >= FIELD_FIRST_TEXT) {
        HttpFieldText& text = scan->texts[scan->field - FIELD_FIRST_TEXT];
        if (scan->text_length == HTTP_FIELD_MAX) {
            scan->text_overflow = true;
            return;
        }
        text.text[scan->text_length++] = static_cast<char>(byte);
        return;
    }
    const int step = scan->length_step;
    if (byte >= '0' && byte <= '9' && (step == LENGTH_FIRST || step == LENGTH_DIGITS) &&
        scan->content_length < LENGTH_LIMIT) {
        scan->content_length = scan->content_length * 10 + (byte - '0');
        scan->length_step = LENGTH_DIGITS;
    } else if (is_blank(byte) && step >= LENGTH_DIGITS) {
        scan->length_step = LENGTH_AFTER;
    } else {
        scan->length_step = LENGTH_INVALID;
    }
}

void end_value(HttpHeaderScan* scan) {
    if (scan->field == FIELD_LOCATION) {
        while (scan->location_length > 0 &&
               is_blank(static_cast<unsigned char>(scan->location[scan->location_length - 1]))) {
            --scan->location_length;
        }
        scan->has_location = true;
        return;
    }
    if (scan->field >= FIELD_FIRST_TEXT) {
        HttpFieldText& text = scan->texts[scan->field - FIELD_FIRST_TEXT];
        int length = scan->text_length;
        while (length > 0 && is_blank(static_cast<unsigned char>(text.text[length - 1])))
            --length;
        text.length = length;
        text.present = !scan->text_overflow;
        return;
    }
    scan->has_length = scan->length_step >= LENGTH_DIGITS;
}

void advance_fields(HttpHeaderScan* scan, unsigned char byte) {
    const bool line_end = byte == '\n';
    switch (scan->line_step) {
        case LINE_STATUS:
        case LINE_SKIP:
            if (line_end) scan->line_step = LINE_START;
            return;
        case LINE_START:
            if (line_end || byte == '\r') return;
            scan->field = ALL_FIELDS;
            scan->name_length = 0;
            scan->line_step = LINE_NAME;
            [[fallthrough]];
        case LINE_NAME: {
            if (line_end) {
                scan->line_step = LINE_START;
                return;
            }
            if (byte == ':') {
                scan->line_step = begin_value(scan);
                return;
            }
            int still = 0;
            // A candidate's bit is cleared at its name's NUL, so no name is read past it.
            for (int i = 0; i < FIELD_COUNT; ++i) {
                if ((scan->field & (1 << i)) == 0) continue;
                const char expected = FIELDS[i][scan->name_length];
                if (expected != '\0' && static_cast<unsigned char>(expected) == lower(byte)) {
                    still |= 1 << i;
                }
            }
            scan->field = still;
            ++scan->name_length;
            if (still == 0) scan->line_step = LINE_SKIP;
            return;
        }
        case LINE_BLANKS:
            if (is_blank(byte)) return;
            scan->line_step = LINE_VALUE;
            [[fallthrough]];
        default:
            if (line_end || byte == '\r') {
                end_value(scan);
                scan->line_step = line_end ? LINE_START : LINE_SKIP;
                return;
            }
            take_value_byte(scan, byte);
    }
}

}  // namespace

int http_header_feed(HttpHeaderScan* scan, unsigned char byte) {
    if (scan->matched == 4) return 1;  // bytes after the header are the body's
    advance_status(scan, byte);
    advance_fields(scan, byte);
    // CR at even counts, LF at odd; a byte that breaks the match is not tried as a new CR.
    const unsigned char expected = scan->matched % 2 == 0 ? 13 : 10;  // CR, LF
    scan->matched = byte == expected ? scan->matched + 1 : 0;
    return scan->matched == 4 ? 1 : 0;
}

int http_status(const HttpHeaderScan* scan) {
    return scan->status_step == STEP_DONE ? scan->code : -1;
}

int64_t http_range_start(const HttpHeaderScan* scan) {
    const HttpFieldText& range = scan->texts[HTTP_CONTENT_RANGE];
    if (!range.present) return -1;
    constexpr char UNIT[] = "bytes ";
    constexpr int UNIT_LENGTH = sizeof UNIT - 1;
    if (range.length <= UNIT_LENGTH) return -1;
    for (int i = 0; i < UNIT_LENGTH; ++i) {
        if (lower(static_cast<unsigned char>(range.text[i])) != UNIT[i]) return -1;
    }
    int64_t first = 0;
    int i = UNIT_LENGTH;
    for (; i < range.length && range.text[i] >= '0' && range.text[i] <= '9'; ++i) {
        if (first >= LENGTH_LIMIT) return -1;
        first = first * 10 + (range.text[i] - '0');
    }
    return i > UNIT_LENGTH && i < range.length && range.text[i] == '-' ? first : -1;
}

int64_t http_range_total(const HttpHeaderScan* scan) {
    const HttpFieldText& range = scan->texts[HTTP_CONTENT_RANGE];
    if (http_range_start(scan) < 0) return -1;
    int i = 0;
    while (i < range.length && range.text[i] != '/')
        ++i;
    if (i == range.length) return -1;
    int64_t total = 0;
    int digits = 0;
    for (++i; i < range.length && range.text[i] >= '0' && range.text[i] <= '9'; ++i, ++digits) {
        if (total >= LENGTH_LIMIT) return -1;
        total = total * 10 + (range.text[i] - '0');
    }
    return digits > 0 && i == range.length ? total : -1;
}

bool http_accepts_ranges(const HttpHeaderScan* scan) {
    const HttpFieldText& field = scan->texts[HTTP_ACCEPT_RANGES];
    constexpr char BYTES[] = "bytes";
    if (!field.present || field.length != sizeof BYTES - 1) return false;
    for (int i = 0; i < field.length; ++i) {
        if (lower(static_cast<unsigned char>(field.text[i])) != BYTES[i]) return false;
    }
    return true;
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
