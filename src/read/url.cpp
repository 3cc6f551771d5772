#include "read/url.h"

#include <cstring>

namespace {

constexpr char HTTP_PREFIX[] = "http://";
constexpr char HTTPS_PREFIX[] = "https://";
constexpr int HTTP_PORT = 80;
constexpr int HTTPS_PORT = 443;
constexpr int PORT_MAX = 65535;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` begins with `prefix` (lower case), letters compared without case.
bool starts_without_case(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (lower(*text) != *prefix) return false;
    }
    return true;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Unreserved, reserved and '%': the bytes a URL may carry as they are.
bool is_url_char(unsigned char c) {
    if (c >= 0x80 || c <= 0x20) return false;
    return std::strchr("\"<>\\^`{|}\x7f", c) == nullptr;
}

// Splits "host[:port]" into `url`; a port of IPv6 brackets counts only after the ']'.
UrlStatus split_port(const std::string& authority, Url* url) {
    std::size_t from = 0;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close != std::string::npos) from = close;
    }
    const std::size_t colon = authority.find(':', from);
    url->host = authority.substr(0, colon);
    url->port_given = false;
    url->port = url->scheme == UrlScheme::https ? HTTPS_PORT : HTTP_PORT;
    if (colon == std::string::npos || colon + 1 == authority.size()) return UrlStatus::ok;
    int port = 0;
    for (std::size_t i = colon + 1; i < authority.size(); ++i) {
        if (!is_digit(authority[i])) return UrlStatus::bad_port;
        port = port * 10 + (authority[i] - '0');
        if (port > PORT_MAX) return UrlStatus::bad_port;
    }
    if (port == 0) return UrlStatus::bad_port;
    url->port = port;
    url->port_given = true;
    return UrlStatus::ok;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits "[user[:password]@]host[:port]" into `url`.
UrlStatus split_authority(const std::string& authority, Url* url) {
    const std::size_t at = authority.rfind('@');
    url->has_user = at != std::string::npos;
    url->user.clear();
    url->password.clear();
    if (!url->has_user) return split_port(authority, url);
    const std::string userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    url->user = percent_decode(userinfo.substr(0, colon));
    if (colon != std::string::npos) url->password = percent_decode(userinfo.substr(colon + 1));
    return split_port(authority.substr(at + 1), url);
}

// RFC 3986's remove_dot_segments: "." and ".." segments of a path taken out.
std::string remove_dot_segments(std::string input) {
    std::string output;
    // Every pass removes at least one byte from `input`.
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            if (input.size() == 3) {
                input = "/";
            } else {
                input.erase(0, 3);
            }
            const std::size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            const std::size_t end = input.find('/', 1);
            const std::size_t n = end == std::string::npos ? input.size() : end;
            output.append(input, 0, n);
            input.erase(0, n);
        }
    }
    return output;
}

// A reference without its fragment, split at its first '?'.
struct Parts {
    std::string path;
    std::string query;
    bool has_query = false;
};

Parts split_reference(const std::string& reference) {
    const std::string text = reference.substr(0, reference.find('#'));
    Parts parts;
    const std::size_t question = text.find('?');
    parts.path = text.substr(0, question);
    if (question != std::string::npos) {
        parts.query = text.substr(question + 1);
        parts.has_query = true;
    }
    return parts;
}

std::string join(const std::string& path, const Parts& parts) {
    return parts.has_query ? path + "?" + parts.query : path;
}

// A scheme at the start of `reference` ("name:"), or "" when it has none.
std::string scheme_of(const std::string& reference) {
    if (reference.empty() || !is_alpha(reference[0])) return "";
    for (std::size_t i = 1; i < reference.size(); ++i) {
        const char c = reference[i];
        if (c == ':') return reference.substr(0, i);
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return "";
    }
    return "";
}

// An absolute http or https reference: its authority ends at the first '/', '?' or '#',
// and an empty path is "/".
UrlStatus resolve_absolute(const std::string& reference, Url* out) {
    const std::size_t start = reference.find("//");
    const std::size_t end = reference.find_first_of("/?#", start + 2);
    const std::string authority =
        reference.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
    const Parts parts =
        split_reference(end == std::string::npos ? std::string() : reference.substr(end));
    const std::string path = parts.path.empty() ? "/" : parts.path;
    out->scheme =
        starts_without_case(reference.c_str(), HTTPS_PREFIX) ? UrlScheme::https : UrlScheme::http;
    const UrlStatus status = split_authority(authority, out);
    out->target = join(remove_dot_segments(path), parts);
    return status;
}

}  // namespace

UrlScheme url_scheme(const char* name) {
    if (starts_without_case(name, HTTP_PREFIX)) return UrlScheme::http;
    if (starts_without_case(name, HTTPS_PREFIX)) return UrlScheme::https;
    return UrlScheme::none;
}

UrlStatus parse_url(const char* text, Url* url) {
    url->scheme = url_scheme(text);
    if (url->scheme == UrlScheme::none) return UrlStatus::not_http;
    const char* rest =
        text + (url->scheme == UrlScheme::https ? sizeof HTTPS_PREFIX - 1 : sizeof HTTP_PREFIX - 1);
    const std::size_t end = std::strcspn(rest, "/?#");
    // Nothing at all after the scheme names no server.
    if (rest[0] == '\0') return UrlStatus::no_path;
    std::string target(rest + end);
    target = target.substr(0, target.find('#'));
    // A URL without a path asks for the root, as every client reads it.
    url->target = target.empty() || target[0] != '/' ? "/" + target : target;
    return split_authority(std::string(rest, end), url);
}

std::string lookup_host(const Url& url) {
    const std::string& host = url.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool same_server(const Url& a, const Url& b) {
    if (a.scheme != b.scheme || a.port != b.port || a.host.size() != b.host.size()) return false;
    for (std::size_t i = 0; i < a.host.size(); ++i) {
        if (lower(a.host[i]) != lower(b.host[i])) return false;
    }
    return true;
}

std::string percent_encode(const std::string& target) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        const bool escape_kept =
            c == '%' && i + 2 < target.size() && is_hex(target[i + 1]) && is_hex(target[i + 2]);
        if (c == '%' ? escape_kept : is_url_char(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(DIGITS[c >> 4]);
            out.push_back(DIGITS[c & 15]);
        }
    }
    return out;
}

std::string url_text(const Url& url) {
    std::string text = url.scheme == UrlScheme::https ? HTTPS_PREFIX : HTTP_PREFIX;
    text += url.host;
    if (url.port_given) {
        text += ':';
        text += std::to_string(url.port);
    }
    text += url.target;
    return text;
}

UrlStatus resolve_location(const Url& base, const std::string& location, Url* out) {
    const std::string scheme = scheme_of(location);
    if (!scheme.empty()) {
        const UrlScheme kind = url_scheme(location.c_str());
        if (kind == UrlScheme::none) {
            return starts_without_case(location.c_str(), "http:") ||
                           starts_without_case(location.c_str(), "https:")
                       ? UrlStatus::no_path
                       : UrlStatus::not_http;
        }
        return resolve_absolute(location, out);
    }
    if (location.compare(0, 2, "//") == 0) {
        return resolve_absolute((base.scheme == UrlScheme::https ? "https:" : "http:") + location,
                                out);
    }
    *out = base;
    const Parts parts = split_reference(location);
    if (parts.path.empty()) {
        if (!parts.has_query) return UrlStatus::ok;
        const Parts base_parts = split_reference(base.target);
        out->target = join(base_parts.path, parts);
        return UrlStatus::ok;
    }
    if (parts.path[0] == '/') {
        out->target = join(remove_dot_segments(parts.path), parts);
        return UrlStatus::ok;
    }
    const std::string base_path = split_reference(base.target).path;
    const std::size_t last = base_path.rfind('/');
    const std::string merged =
        (last == std::string::npos ? std::string("/") : base_path.substr(0, last + 1)) + parts.path;
    out->target = join(remove_dot_segments(merged), parts);
    return UrlStatus::ok;
}
