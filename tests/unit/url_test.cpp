#include "read/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlScheme, PrefixesWithoutCase) {
    EXPECT_EQ(url_scheme("http://h/x"), UrlScheme::http);
    EXPECT_EQ(url_scheme("HTTP://h/x"), UrlScheme::http);
    EXPECT_EQ(url_scheme("https://h/x"), UrlScheme::https);
    EXPECT_EQ(url_scheme("HtTpS://h/x"), UrlScheme::https);
    EXPECT_EQ(url_scheme("http:/h/x"), UrlScheme::none);
    EXPECT_EQ(url_scheme("httpx://h/x"), UrlScheme::none);
    EXPECT_EQ(url_scheme("ftp://h/x"), UrlScheme::none);
    EXPECT_EQ(url_scheme("x.tar"), UrlScheme::none);
    EXPECT_EQ(url_scheme(""), UrlScheme::none);
}

struct ParseCase {
    const char* text;
    UrlStatus status;
    UrlScheme scheme;
    const char* host;
    int port;
    bool port_given;
    const char* target;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseUrl : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrl, Table) {
    const ParseCase& c = GetParam();
    Url url;
    ASSERT_EQ(parse_url(c.text, &url), c.status);
    if (c.status != UrlStatus::ok) return;
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.port_given, c.port_given);
    EXPECT_EQ(url.target, c.target);
}

constexpr auto OK = UrlStatus::ok;
constexpr auto HTTP = UrlScheme::http;
constexpr auto HTTPS = UrlScheme::https;

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseUrl,
    testing::Values(
        ParseCase{"http://h/x.tar", OK, HTTP, "h", 80, false, "/x.tar"},
        ParseCase{"https://h/x.tar", OK, HTTPS, "h", 443, false, "/x.tar"},
        ParseCase{"HTTPS://Host.Example/A", OK, HTTPS, "Host.Example", 443, false, "/A"},
        ParseCase{"http://h:8080/a?b=c", OK, HTTP, "h", 8080, true, "/a?b=c"},
        ParseCase{"http://h:80/", OK, HTTP, "h", 80, true, "/"},
        ParseCase{"https://h:1/", OK, HTTPS, "h", 1, true, "/"},
        ParseCase{"https://h:65535/", OK, HTTPS, "h", 65535, true, "/"},
        ParseCase{"http://h:/x", OK, HTTP, "h", 80, false, "/x"},  // an empty port: the default
        ParseCase{"http:///x", OK, HTTP, "", 80, false, "/x"},
        ParseCase{"http://h/a#frag/b", OK, HTTP, "h", 80, false, "/a"},
        ParseCase{"http://h/a b/../c", OK, HTTP, "h", 80, false, "/a b/../c"},  // as written
        ParseCase{"https://[::1]:8443/x", OK, HTTPS, "[::1]", 8443, true, "/x"},
        ParseCase{"https://[::1]/x", OK, HTTPS, "[::1]", 443, false, "/x"},
        // Without a path: the root, as every client asks for it.
        ParseCase{"http://h", OK, HTTP, "h", 80, false, "/"},
        ParseCase{"http://127.0.0.1:8080", OK, HTTP, "127.0.0.1", 8080, true, "/"},
        ParseCase{"http://h?q=1", OK, HTTP, "h", 80, false, "/?q=1"},
        ParseCase{"http://h#top", OK, HTTP, "h", 80, false, "/"},
        ParseCase{"https://", UrlStatus::no_path, HTTPS, "", 0, false, ""},
        // User and password before the host; the '@' that counts is the last one.
        ParseCase{"http://user:pw@h/a.tar", OK, HTTP, "h", 80, false, "/a.tar"},
        ParseCase{"http://u:p@w@h:81/a", OK, HTTP, "h", 81, true, "/a"},
        ParseCase{"http://[::1]:8080/a.tar", OK, HTTP, "[::1]", 8080, true, "/a.tar"},
        ParseCase{"http://u@[::1]/", OK, HTTP, "[::1]", 80, false, "/"},
        ParseCase{"http://h:0/x", UrlStatus::bad_port, HTTP, "", 0, false, ""},
        ParseCase{"http://h:65536/x", UrlStatus::bad_port, HTTP, "", 0, false, ""},
        ParseCase{"http://h:99999999999/x", UrlStatus::bad_port, HTTP, "", 0, false, ""},
        ParseCase{"http://h:8o/x", UrlStatus::bad_port, HTTP, "", 0, false, ""},
        ParseCase{"http://h:-1/x", UrlStatus::bad_port, HTTP, "", 0, false, ""},
        ParseCase{"file:///x", UrlStatus::not_http, HTTP, "", 0, false, ""}));

TEST(ParseUrl, UserAndPasswordDecoded) {
    Url url;
    ASSERT_EQ(parse_url("https://us%65r:p%40ss:w@h/x", &url), OK);
    EXPECT_TRUE(url.has_user);
    EXPECT_EQ(url.user, "user");
    EXPECT_EQ(url.password, "p@ss:w");
    EXPECT_EQ(url_text(url), "https://h/x");  // never the credentials
    ASSERT_EQ(parse_url("http://anon@h/x", &url), OK);
    EXPECT_TRUE(url.has_user);
    EXPECT_EQ(url.user, "anon");
    EXPECT_EQ(url.password, "");
    ASSERT_EQ(parse_url("http://h/x@y", &url), OK);
    EXPECT_FALSE(url.has_user);
    EXPECT_EQ(url.target, "/x@y");
}

TEST(ParseUrl, LookupHostAndSameServer) {
    Url a;
    Url b;
    ASSERT_EQ(parse_url("http://[::1]:8080/a", &a), OK);
    EXPECT_EQ(lookup_host(a), "::1");
    ASSERT_EQ(parse_url("http://[::1]:8080/b", &b), OK);
    EXPECT_TRUE(same_server(a, b));
    ASSERT_EQ(parse_url("http://Host/a", &a), OK);
    ASSERT_EQ(parse_url("http://host:80/b", &b), OK);
    EXPECT_TRUE(same_server(a, b));
    ASSERT_EQ(parse_url("https://host/b", &b), OK);
    EXPECT_FALSE(same_server(a, b));
    ASSERT_EQ(parse_url("http://other/b", &b), OK);
    EXPECT_FALSE(same_server(a, b));
}

TEST(PercentEncode, BytesOutsideTheUrlCharacterSet) {
    EXPECT_EQ(percent_encode("/a-b_c.d~e/f?g=h&i;j,k+l$m!n*o'p(q)r@s:t[u]"),
              "/a-b_c.d~e/f?g=h&i;j,k+l$m!n*o'p(q)r@s:t[u]");
    EXPECT_EQ(percent_encode("/with space"), "/with%20space");
    EXPECT_EQ(percent_encode("/\"<>\\^`{|}"), "/%22%3C%3E%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(percent_encode(std::string("/\x01\t\r\n\x7f", 6)), "/%01%09%0D%0A%7F");
    EXPECT_EQ(percent_encode(std::string("/\0x", 3)), "/%00x");
    EXPECT_EQ(percent_encode("/caf\xc3\xa9\xff"), "/caf%C3%A9%FF");
    // An escape stays; a '%' that begins none is encoded itself.
    EXPECT_EQ(percent_encode("/a%20b%2fc%C3%a9"), "/a%20b%2fc%C3%a9");
    EXPECT_EQ(percent_encode("/100%"), "/100%25");
    EXPECT_EQ(percent_encode("/%2"), "/%252");
    EXPECT_EQ(percent_encode("/%zz%%41"), "/%25zz%25%41");
    EXPECT_EQ(percent_encode(""), "");
}

TEST(UrlText, PortOnlyWhenWritten) {
    Url url;
    ASSERT_EQ(parse_url("HTTPS://h/a?b", &url), OK);
    EXPECT_EQ(url_text(url), "https://h/a?b");
    ASSERT_EQ(parse_url("http://h:8080/", &url), OK);
    EXPECT_EQ(url_text(url), "http://h:8080/");
}

struct ResolveCase {
    const char* location;
    UrlStatus status;
    const char* resolved;  // url_text of the result
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << '"' << c.location << '"';
}

class ResolveLocation : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveLocation, AgainstOneBase) {
    const ResolveCase& c = GetParam();
    Url base;
    ASSERT_EQ(parse_url("http://a.test:8080/b/c/d;p?q", &base), OK);
    Url out;
    ASSERT_EQ(resolve_location(base, c.location, &out), c.status);
    if (c.status == OK) {
        EXPECT_EQ(url_text(out), c.resolved);
    }
}

// The base and most rows are the examples of RFC 3986, section 5.4.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResolveLocation,
    testing::Values(ResolveCase{"g", OK, "http://a.test:8080/b/c/g"},
                    ResolveCase{"./g", OK, "http://a.test:8080/b/c/g"},
                    ResolveCase{"g/", OK, "http://a.test:8080/b/c/g/"},
                    ResolveCase{"/g", OK, "http://a.test:8080/g"},
                    ResolveCase{"?y", OK, "http://a.test:8080/b/c/d;p?y"},
                    ResolveCase{"g?y", OK, "http://a.test:8080/b/c/g?y"},
                    ResolveCase{"#s", OK, "http://a.test:8080/b/c/d;p?q"},
                    ResolveCase{"g#s", OK, "http://a.test:8080/b/c/g"},
                    ResolveCase{"", OK, "http://a.test:8080/b/c/d;p?q"},
                    ResolveCase{".", OK, "http://a.test:8080/b/c/"},
                    ResolveCase{"..", OK, "http://a.test:8080/b/"},
                    ResolveCase{"../g", OK, "http://a.test:8080/b/g"},
                    ResolveCase{"../../g", OK, "http://a.test:8080/g"},
                    ResolveCase{"../../../../g", OK, "http://a.test:8080/g"},
                    ResolveCase{"/./g", OK, "http://a.test:8080/g"},
                    ResolveCase{"/../g", OK, "http://a.test:8080/g"},
                    ResolveCase{"g.", OK, "http://a.test:8080/b/c/g."},
                    ResolveCase{"..g", OK, "http://a.test:8080/b/c/..g"},
                    ResolveCase{"./g/.", OK, "http://a.test:8080/b/c/g/"},
                    ResolveCase{"g/../h", OK, "http://a.test:8080/b/c/h"},
                    ResolveCase{"g;x=1/../y", OK, "http://a.test:8080/b/c/y"},
                    ResolveCase{"g?y/./x", OK, "http://a.test:8080/b/c/g?y/./x"},
                    ResolveCase{"new file.tar", OK, "http://a.test:8080/b/c/new file.tar"},
                    // Another host, scheme or port.
                    ResolveCase{"//g.test/x", OK, "http://g.test/x"},
                    ResolveCase{"//g.test", OK, "http://g.test/"},
                    ResolveCase{"https://s.test/x", OK, "https://s.test/x"},
                    ResolveCase{"HTTPS://s.test:8443", OK, "https://s.test:8443/"},
                    ResolveCase{"http://s.test?q", OK, "http://s.test/?q"},
                    ResolveCase{"http://s.test/a/../b", OK, "http://s.test/b"},
                    ResolveCase{"http://s.test:0/", UrlStatus::bad_port, ""},
                    ResolveCase{"ftp://f.test/x", UrlStatus::not_http, ""},
                    ResolveCase{"file:///etc/passwd", UrlStatus::not_http, ""},
                    ResolveCase{"c:/x", UrlStatus::not_http, ""},
                    ResolveCase{"http:g", UrlStatus::no_path, ""}));

TEST(ResolveLocation, KeepsTheSchemeOfTheBase) {
    Url base;
    ASSERT_EQ(parse_url("https://s.test/dir/x.tar", &base), OK);
    Url out;
    ASSERT_EQ(resolve_location(base, "//other.test/y", &out), OK);
    EXPECT_EQ(url_text(out), "https://other.test/y");
    EXPECT_EQ(out.port, 443);
    ASSERT_EQ(resolve_location(base, "y.tar", &out), OK);
    EXPECT_EQ(url_text(out), "https://s.test/dir/y.tar");
}

}  // namespace
