#include "read/dotted_quad.h"
#include "read/http_response.h"
#include "read/http_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "memory_source.h"

namespace {

struct QuadCase {
    const char* text;
    bool accepted;
    unsigned char bytes[4];  // the address in network order, when accepted
};

void PrintTo(const QuadCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseDottedQuad : public testing::TestWithParam<QuadCase> {};

TEST_P(ParseDottedQuad, Table) {
    const QuadCase& c = GetParam();
    const uint32_t untouched = 0xA5A5A5A5u;
    uint32_t address = untouched;
    ASSERT_EQ(parse_dotted_quad(c.text, &address), c.accepted ? 1 : 0);
    if (c.accepted) {
        unsigned char bytes[4];
        std::memcpy(bytes, &address, 4);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
                  std::vector<unsigned char>(c.bytes, c.bytes + 4));
    } else {
        EXPECT_EQ(address, untouched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseDottedQuad,
    testing::Values(
        QuadCase{"1.2.3.4", true, {1, 2, 3, 4}},
        QuadCase{"192.168.0.255", true, {192, 168, 0, 255}},
        // a.b.c: c is OR-ed into the low bits.
        QuadCase{"10.1.2", true, {10, 1, 0, 2}}, QuadCase{"1.2.300", true, {1, 2, 1, 44}},
        // a.b
        QuadCase{"127.1", true, {127, 0, 0, 1}}, QuadCase{"1.65535", true, {1, 0, 255, 255}},
        // a alone is the whole 32-bit number.
        QuadCase{"16909060", true, {1, 2, 3, 4}},
        QuadCase{"4294967295", true, {255, 255, 255, 255}},
        QuadCase{"4294967296", true, {255, 255, 255, 255}},  // saturates as a 32-bit strtoul
        QuadCase{"-1", true, {255, 255, 255, 255}},
        // Fifth and later components are OR-ed in at bit 0.
        QuadCase{"1.2.3.4.5", true, {1, 2, 3, 5}}, QuadCase{"127.0.0.1.2", true, {127, 0, 0, 3}},
        // The last component is not range-tested.
        QuadCase{"1.2.4.256", true, {1, 2, 5, 0}},
        QuadCase{"1.2.3.4294967296", true, {255, 255, 255, 255}},
        // Empty components read as 0; the empty text is 0.0.0.0.
        QuadCase{"1..2", true, {1, 0, 0, 2}}, QuadCase{"1.2.", true, {1, 2, 0, 0}},
        QuadCase{"", true, {0, 0, 0, 0}}, QuadCase{"...", true, {0, 0, 0, 0}},
        // Base 0: hexadecimal and octal; blanks and a sign as strtoul takes them.
        QuadCase{"0x7f.1", true, {127, 0, 0, 1}}, QuadCase{"0x7F000001", true, {127, 0, 0, 1}},
        QuadCase{"010.0.0.011", true, {8, 0, 0, 9}},
        QuadCase{"0377.0xff.1.0", true, {255, 255, 1, 0}}, QuadCase{" 1.2.3.4", true, {1, 2, 3, 4}},
        QuadCase{"+1.2.3.4", true, {1, 2, 3, 4}},
        // Refused: a component before a '.' above 255, a stray character, a name.
        QuadCase{"1.300.2.3", false, {}}, QuadCase{"256.1", false, {}}, QuadCase{"-1.2", false, {}},
        QuadCase{"1.2.3.4x", false, {}}, QuadCase{"1.2.3.4:80", false, {}},
        QuadCase{"1.2.3.4 ", false, {}}, QuadCase{"localhost", false, {}},
        QuadCase{"0x", false, {}}, QuadCase{"08.1", false, {}}));

TEST(FormatHttpRequest, Text) {
    char buffer[1024];
    ASSERT_EQ(format_http_request(buffer, sizeof buffer, "example.org", 80, "/a/b%20c"), 47);
    EXPECT_STREQ(buffer, "GET /a/b%20c HTTP/1.0\r\nHost: example.org:80\r\n\r\n");
    ASSERT_EQ(format_http_request(buffer, sizeof buffer, "", 80, "/"), 29);
    EXPECT_STREQ(buffer, "GET / HTTP/1.0\r\nHost: :80\r\n\r\n");
    ASSERT_EQ(format_http_request(buffer, sizeof buffer, "h", 8080, "/x?y"), 35);
    EXPECT_STREQ(buffer, "GET /x?y HTTP/1.0\r\nHost: h:8080\r\n\r\n");
}

TEST(FormatHttpRequest, RefusesWhatDoesNotFitAndWritesNothingPast) {
    char buffer[1024 + 16];
    std::memset(buffer, 'Z', sizeof buffer);
    const std::string host = "h";
    const std::string fits = "/" + std::string(993, 'p');
    const std::string too_long = "/" + std::string(994, 'p');
    EXPECT_EQ(format_http_request(buffer, 1024, host.c_str(), 80, fits.c_str()), 1023);
    EXPECT_EQ(format_http_request(buffer, 1024, host.c_str(), 80, too_long.c_str()), -1);
    EXPECT_EQ(format_http_request(buffer, 1024, std::string(5000, 'h').c_str(), 80, "/"), -1);
    for (std::size_t i = 1024; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], 'Z');
}

struct HeaderCase {
    std::string bytes;
    int ends_after;  // bytes taken when the header ends, -1 when it never does
    int status;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.bytes);
}

class HttpHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(HttpHeader, Table) {
    const HeaderCase& c = GetParam();
    HttpHeaderScan scan{};
    int ends_after = -1;
    for (std::size_t i = 0; i < c.bytes.size() && ends_after < 0; ++i) {
        if (http_header_feed(&scan, static_cast<unsigned char>(c.bytes[i])) == 1) {
            ends_after = static_cast<int>(i) + 1;
        }
    }
    EXPECT_EQ(ends_after, c.ends_after);
    EXPECT_EQ(http_status(&scan), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HttpHeader,
    testing::Values(HeaderCase{"HTTP/1.0 200 OK\r\n\r\nBODY\r\n\r\n", 19, 200},
                    HeaderCase{"HTTP/1.1 404 Not Found\r\nA: b\r\n\r\n<html>", 32, 404},
                    HeaderCase{"HTTP/1.1 204\r\n\r\n", 16, 204},
                    HeaderCase{"HTTP/1.0  200 OK\r\n\r\n", 20, 200},
                    HeaderCase{"HTTP/1.0 200\n", -1, 200},
                    // CR CR LF CR LF: the second CR breaks the match and is dropped, so only
                    // a later CR LF CR LF ends the header.
                    HeaderCase{"HTTP/1.0 200 OK\r\r\n\r\nxy", -1, 200},
                    HeaderCase{"HTTP/1.0 200 OK\r\r\n\r\nx\r\n\r\nbody", 25, 200},
                    HeaderCase{"HTTP/1.0 200 OK\r\n\r\r\n\r\n", -1, 200},
                    HeaderCase{"HTTP/1.0 200 OK\n\n", -1, 200}, HeaderCase{"\r\n\r\n", 4, -1},
                    HeaderCase{"http/1.0 200 OK\r\n\r\n", 19, -1},
                    HeaderCase{"HTTP/1.0 2000 OK\r\n\r\n", 20, -1},
                    HeaderCase{"HTTP/1.0 20x OK\r\n\r\n", 19, -1},
                    HeaderCase{"HTTP/1.0 20\r\n\r\n", 15, -1},
                    HeaderCase{"HTTP/1.0\r\n\r\n", 12, -1}, HeaderCase{"", -1, -1}));

struct FieldCase {
    std::string bytes;
    const char* location;  // the Location value taken, or nullptr for none
    int64_t length;        // the Content-Length taken, or -1 for none
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.bytes);
}

class HttpFields : public testing::TestWithParam<FieldCase> {};

TEST_P(HttpFields, Table) {
    const FieldCase& c = GetParam();
    const auto scan = std::make_unique<HttpHeaderScan>();
    for (const char byte : c.bytes) {
        if (http_header_feed(scan.get(), static_cast<unsigned char>(byte)) == 1) break;
    }
    ASSERT_EQ(scan->has_location, c.location != nullptr);
    if (c.location != nullptr) {
        EXPECT_FALSE(scan->location_overflow);
        EXPECT_EQ(std::string(scan->location, static_cast<std::size_t>(scan->location_length)),
                  c.location);
    }
    EXPECT_EQ(scan->has_length ? scan->content_length : -1, c.length);
}

const std::string REDIRECT = "HTTP/1.1 302 Found\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, HttpFields,
    testing::Values(
        FieldCase{REDIRECT + "Location: http://a/b\r\n\r\n", "http://a/b", -1},
        // Names without case; blanks around the value dropped, inside it kept.
        FieldCase{REDIRECT + "lOcAtIoN: \t /x y \t\r\n\r\n", "/x y", -1},
        FieldCase{REDIRECT + "Location:/tight\r\n\r\n", "/tight", -1},
        FieldCase{REDIRECT + "Location:\r\n\r\n", "", -1},
        FieldCase{REDIRECT + "Location: /first\r\nLocation: /second\r\n\r\n", "/first", -1},
        FieldCase{"HTTP/1.0 302 X\nLocation: /lf\n\r\n\r\n", "/lf", -1},
        // Other names, a name without ':', a name in the status line, a NUL in the name.
        FieldCase{REDIRECT + "X-Location: /no\r\nLocations: /no\r\n\r\n", nullptr, -1},
        FieldCase{REDIRECT + "Location /no\r\n\r\n", nullptr, -1},
        FieldCase{"HTTP/1.1 302 Location: /no\r\n\r\n", nullptr, -1},
        FieldCase{REDIRECT + std::string("Location\0: /no\r\n\r\n", 19), nullptr, -1},
        // After the header: body bytes.
        FieldCase{REDIRECT + "\r\nLocation: /body\r\n", nullptr, -1},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", nullptr, 1234},
        FieldCase{"HTTP/1.1 200 OK\r\ncontent-length:  77 \r\n\r\n", nullptr, 77},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", nullptr, 0},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", nullptr, -1},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n", nullptr, -1},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", nullptr, -1},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", nullptr, -1},
        FieldCase{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", nullptr,
                  -1}));

TEST(HttpFields, LocationLongerThanTheScanHoldsIsMarked) {
    const auto scan = std::make_unique<HttpHeaderScan>();
    const std::string bytes = REDIRECT + "Location: /" + std::string(HTTP_LOCATION_MAX, 'a') +
                              "\r\nContent-Length: 5\r\n\r\n";
    int ended = 0;
    for (const char byte : bytes)
        ended = http_header_feed(scan.get(), static_cast<unsigned char>(byte));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(scan->has_location);
    EXPECT_TRUE(scan->location_overflow);
    EXPECT_EQ(scan->location_length, HTTP_LOCATION_MAX);
    EXPECT_EQ(scan->content_length, 5);
}

TEST(SkipHttpHeader, StopsRightAfterTheHeaderOneByteAtATime) {
    MemorySource connection("HTTP/1.0 200 OK\r\nX: y\r\n\r\nBODY");
    HttpHeaderScan scan{};
    ASSERT_EQ(skip_http_header(connection, &scan), 0);
    EXPECT_EQ(connection.position, 25u);
    EXPECT_EQ(connection.asked, std::vector<std::size_t>(25, 1));
    EXPECT_EQ(http_status(&scan), 200);
}

TEST(SkipHttpHeader, ConnectionClosedInsideTheHeader) {
    MemorySource connection("HTTP/1.0 200 OK\r\nX: y\r\n");
    HttpHeaderScan scan{};
    EXPECT_EQ(skip_http_header(connection, &scan), -1);
}

}  // namespace

struct RangeFieldCase {
    std::string fields;  // header lines after the status line
    int64_t total;       // http_range_total()
    bool accepts;        // http_accepts_ranges()
};

void PrintTo(const RangeFieldCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.fields);
}

class HttpRangeFields : public testing::TestWithParam<RangeFieldCase> {};

TEST_P(HttpRangeFields, Table) {
    const RangeFieldCase& c = GetParam();
    const std::string bytes = "HTTP/1.1 206 Partial Content\r\n" + c.fields + "\r\n";
    const auto scan = std::make_unique<HttpHeaderScan>();
    for (const char byte : bytes) {
        if (http_header_feed(scan.get(), static_cast<unsigned char>(byte)) == 1) break;
    }
    EXPECT_EQ(http_range_total(scan.get()), c.total);
    EXPECT_EQ(http_accepts_ranges(scan.get()), c.accepts);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HttpRangeFields,
    testing::Values(
        RangeFieldCase{"Content-Range: bytes 5-9/100\r\nAccept-Ranges: bytes\r\n", 100, true},
        RangeFieldCase{"content-range: BYTES 0-0/1\r\naccept-ranges:  Bytes \r\n", 1, true},
        // A size not known, not a number, missing; another unit; no ranges taken.
        RangeFieldCase{"Content-Range: bytes 5-9/*\r\nAccept-Ranges: none\r\n", -1, false},
        RangeFieldCase{"Content-Range: bytes 5-9/1x\r\n", -1, false},
        RangeFieldCase{"Content-Range: bytes 5-9\r\nAccept-Ranges: bytes, x\r\n", -1, false},
        RangeFieldCase{"Content-Range: items 5-9/100\r\n", -1, false},
        RangeFieldCase{"Content-Range: bytes 5-9/99999999999999999999999\r\n", -1, false},
        RangeFieldCase{"", -1, false}));
