#include "common/name_quoting.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence of a printable character at `p` (at most `left`
// bytes), or 0: C1 controls (U+0080 to U+009F), overlong forms, surrogates and code points
// past U+10FFFF are not.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
    std::size_t n = 0;
    uint32_t code = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        n = 2;
        code = p[0] & 0x1Fu;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        n = 3;
        code = p[0] & 0x0Fu;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        n = 4;
        code = p[0] & 0x07u;
    } else {
        return 0;
    }
    if (n > left) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code <= 0x9F) return 0;
    return n;
}

void append_escaped(std::string* out, unsigned char c, QuotingStyle style) {
    const char* named = nullptr;
    switch (c) {
        case '\a':
            named = "\\a";
            break;
        case '\b':
            named = "\\b";
            break;
        case '\f':
            named = "\\f";
            break;
        case '\n':
            named = "\\n";
            break;
        case '\r':
            named = "\\r";
            break;
        case '\t':
            named = "\\t";
            break;
        case '\v':
            named = "\\v";
            break;
        case '\\':
            named = "\\\\";
            break;
        case '"':
            if (style == QuotingStyle::c) named = "\\\"";
            break;
        default:
            break;
    }
    if (named != nullptr) {
        out->append(named);
        return;
    }
    if (c >= 0x20 && c < 0x7F) {
        out->push_back(static_cast<char>(c));
        return;
    }
    const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                          static_cast<char>('0' + ((c >> 3) & 7)),
                          static_cast<char>('0' + (c & 7))};
    out->append(octal, sizeof octal);
}

bool shell_safe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_./-+,:%@=^", c) != nullptr || c >= 0x80;
}

}  // namespace

void append_quoted(std::string* out, const char* name, std::size_t count, QuotingStyle style,
                   bool utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    if (style == QuotingStyle::literal) {
        out->append(name, count);
        return;
    }
    if (style == QuotingStyle::shell) {
        bool safe = count > 0;
        for (std::size_t i = 0; i < count && safe; ++i)
            safe = shell_safe(p[i]);
        if (safe) {
            out->append(name, count);
            return;
        }
        out->push_back('\'');
        for (std::size_t i = 0; i < count; ++i) {
            if (p[i] == '\'') {
                out->append("'\\''");
            } else {
                out->push_back(static_cast<char>(p[i]));
            }
        }
        out->push_back('\'');
        return;
    }
    if (style == QuotingStyle::c) out->push_back('"');
    for (std::size_t i = 0; i < count;) {
        // A run of printable ASCII that stays as it is goes in one piece.
        std::size_t run = i;
        while (run < count && p[run] >= 0x20 && p[run] < 0x7F && p[run] != '\\' &&
               (p[run] != '"' || style != QuotingStyle::c)) {
            ++run;
        }
        if (run > i) {
            out->append(name + i, run - i);
            i = run;
            continue;
        }
        if (p[i] >= 0x80 && utf8) {
            const std::size_t n = utf8_length(p + i, count - i);
            if (n > 0) {
                out->append(name + i, n);
                i += n;
                continue;
            }
        }
        append_escaped(out, p[i], style);
        ++i;
    }
    if (style == QuotingStyle::c) out->push_back('"');
}

bool locale_is_utf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : names) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        return std::strstr(value, "UTF-8") != nullptr || std::strstr(value, "utf-8") != nullptr ||
               std::strstr(value, "UTF8") != nullptr || std::strstr(value, "utf8") != nullptr;
    }
    return false;
}
