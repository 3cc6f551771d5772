// URLs of archives: the scheme, the parts of an http or https URL, the request target's
// percent-encoding, and a Location header resolved against the URL it came with.
#pragma once

#include <string>

/// What an archive name names: a local file, or a URL fetched with HTTP or HTTPS.
enum class UrlScheme { none, http, https };

/// The scheme `name` begins with: "http://" or "https://" in any mix of cases, else none.
UrlScheme url_scheme(const char* name);

/// An http or https URL taken apart.
struct Url {
    UrlScheme scheme = UrlScheme::none;
    std::string host;         // as written, possibly empty
    int port = 0;             // the port given, or the scheme's own (80, 443)
    bool port_given = false;  // whether the URL wrote a port
    std::string target;       // from the first '/' after the host: path and query, no fragment
    bool has_user = false;    // whether the URL wrote "user[:password]@" before the host
    std::string user;         // percent-decoded
    std::string password;     // percent-decoded; empty when the URL wrote none
};

/// The host as the resolver takes it: an IPv6 literal without its brackets.
std::string lookup_host(const Url& url);

/// Whether `a` and `b` name the same server: scheme, host (without case) and port.
bool same_server(const Url& a, const Url& b);

/// Why a text is not a URL this program fetches.
enum class UrlStatus {
    ok,
    no_path,   // nothing after "//", or (a Location) "http:" without "//"
    bad_port,  // a port that is not a number from 1 to 65535
    not_http,  // not an http or https URL
};

/// Takes apart an archive name that url_scheme() calls a URL: the authority is everything up
/// to the first '/', '?' or '#' after "//": "user[:password]@" (percent-decoded), the host
/// (an IPv6 literal in brackets), ":port"; the target is the rest ("/" when there is no
/// path), a '#' and what follows dropped. Returns ok with `url` set, else why not (`url` is
/// then unspecified).
UrlStatus parse_url(const char* text, Url* url);

/// `target` with every byte outside the URL character set (blanks, control bytes, non-ASCII
/// bytes, '"', '<', '>', '\', '^', '`', '{', '|', '}', and a '%' not followed by two hex
/// digits) written as %XX.
std::string percent_encode(const std::string& target);

/// The URL as text: scheme://host[:port]target, the port only when it was written; never the
/// user or password.
std::string url_text(const Url& url);

/// Resolves `location`, the value of a Location header received for `base`, as a URL
/// reference (an absolute http or https URL, "//host/...", "/path", "path", "?query").
/// Returns ok with `out` set, not_http for another scheme, or what is wrong with it.
UrlStatus resolve_location(const Url& base, const std::string& location, Url* out);
