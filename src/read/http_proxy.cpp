#include "read/http_proxy.h"

#include <cstddef>

namespace {

// curl's port for a proxy URL that names none.
constexpr int DEFAULT_PROXY_PORT = 1080;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_without_case(const std::string& a, std::size_t from, const std::string& b) {
    if (a.size() - from != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (lower(a[from + i]) != lower(b[i])) return false;
    }
    return true;
}

// Whether `host` is `name` or a name below it.
bool matches(const std::string& host, std::string name) {
    if (name == "*") return true;
    while (!name.empty() && name[0] == '.')
        name.erase(0, 1);
    if (name.empty() || host.size() < name.size()) return false;
    const std::size_t from = host.size() - name.size();
    if (!equal_without_case(host, from, name)) return false;
    return from == 0 || host[from - 1] == '.';
}

}  // namespace

bool bypasses_proxy(const std::string& host, const std::string& no_proxy) {
    std::size_t at = 0;
    while (at < no_proxy.size()) {
        const std::size_t end = no_proxy.find_first_of(", \t", at);
        const std::size_t stop = end == std::string::npos ? no_proxy.size() : end;
        if (stop > at && matches(host, no_proxy.substr(at, stop - at))) return true;
        at = stop + 1;
    }
    return false;
}

bool parse_proxy(const std::string& text, Url* proxy) {
    const bool has_scheme = text.find("://") != std::string::npos;
    const std::string url = has_scheme ? text : "http://" + text;
    if (parse_url(url.c_str(), proxy) != UrlStatus::ok) return false;
    if (proxy->scheme != UrlScheme::http || proxy->host.empty()) return false;
    if (!proxy->port_given) proxy->port = DEFAULT_PROXY_PORT;
    return true;
}

std::string basic_credentials(const std::string& user, const std::string& password) {
    constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out = "Basic ";
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::size_t n = in.size() - i < 3 ? in.size() - i : 3;
        unsigned bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            bits = bits << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(k <= n ? DIGITS[(bits >> (18 - 6 * k)) & 63] : '=');
        }
    }
    return out;
}
