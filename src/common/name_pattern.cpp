#include "common/name_pattern.h"

#include <cstring>

namespace {

// Matches one set that starts after its '['. Sets *end to the byte after its ']' and
// returns whether `c` is in it; returns false with *end nullptr when the set is not closed.
bool match_set(const char* p, unsigned char c, const char** end) {
    bool negate = false;
    if (*p == '!' || *p == '^') {
        negate = true;
        ++p;
    }
    bool found = false;
    bool first = true;
    for (;;) {
        if (*p == '\0') {
            *end = nullptr;
            return false;
        }
        if (*p == ']' && !first) break;
        first = false;
        unsigned char low = static_cast<unsigned char>(*p);
        if (*p == '\\' && p[1] != '\0') low = static_cast<unsigned char>(*++p);
        ++p;
        unsigned char high = low;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            ++p;
            if (*p == '\\' && p[1] != '\0') ++p;
            high = static_cast<unsigned char>(*p++);
        }
        if (low <= c && c <= high) found = true;
    }
    *end = p + 1;
    return found != negate;
}

// Matches the single-byte element at `p` (not '*') against `c`; sets *next past it.
bool match_one(const char* p, unsigned char c, const char** next) {
    if (*p == '?') {
        *next = p + 1;
        return true;
    }
    if (*p == '[') {
        const char* end = nullptr;
        const bool in = match_set(p + 1, c, &end);
        if (end != nullptr) {
            *next = end;
            return in;
        }
        // No closing ']': the '[' is a byte of its own.
    } else if (*p == '\\' && p[1] != '\0') {
        ++p;
    }
    *next = p + 1;
    return static_cast<unsigned char>(*p) == c;
}

// Matches `pattern` against the `length` bytes at `name`. A '*' keeps one place to go back
// to: when what follows it fails, the star takes one byte more. Each star replaces the
// previous one's place, so the time is at most the product of the two lengths.
// Without `slash`, no wildcard matches a '/' (a star stops before one).
bool match_span(const char* pattern, const char* name, std::size_t length, bool slash = true) {
    const char* p = pattern;
    std::size_t i = 0;
    const char* star = nullptr;
    std::size_t star_at = 0;
    while (i < length) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (*p == '\0') return true;
            star = p;
            star_at = i;
            continue;
        }
        const char* next = nullptr;
        const bool wild = *p == '?' || *p == '[';
        if (*p != '\0' && (slash || !wild || name[i] != '/') &&
            match_one(p, static_cast<unsigned char>(name[i]), &next)) {
            p = next;
            ++i;
            continue;
        }
        if (star == nullptr || (!slash && name[star_at] == '/')) return false;
        p = star;
        i = ++star_at;
    }
    while (*p == '*')
        ++p;
    return *p == '\0';
}

// Whether the `length` bytes at `name` are matched by `pattern` under `rules` (the case
// already folded where it is ignored).
bool match_part(const char* pattern, const char* name, std::size_t length,
                const MatchRules& rules) {
    if (rules.wildcards) return match_span(pattern, name, length, rules.match_slash);
    return std::strlen(pattern) == length && std::memcmp(pattern, name, length) == 0;
}

bool matches_component(const char* pattern, const std::string& name, const MatchRules& rules) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (end > start && match_part(pattern, name.data() + start, end - start, rules)) {
            return true;
        }
        if (end == name.size()) return false;
        start = end + 1;
    }
}

// The name from `start`, or a leading part of that which ends before a '/'.
bool matches_leading_part(const char* pattern, const std::string& name, std::size_t start,
                          const MatchRules& rules) {
    for (std::size_t end = name.find('/', start); end != std::string::npos;
         end = name.find('/', end + 1)) {
        if (end > start && match_part(pattern, name.data() + start, end - start, rules)) {
            return true;
        }
    }
    return match_part(pattern, name.data() + start, name.size() - start, rules);
}

std::string folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// `pattern` against `name`, both with the case folded where it is ignored; `components`:
// a pattern without '/' matches any one component.
bool matches(const NamePattern& pattern, const std::string& name, bool components) {
    if (pattern.rules.ignore_case) {
        NamePattern plain{folded(pattern.text), pattern.rules};
        plain.rules.ignore_case = false;
        return matches(plain, folded(name), components);
    }
    const char* p = pattern.text.c_str();
    if (components && pattern.text.find('/') == std::string::npos) {
        return matches_component(p, name, pattern.rules);
    }
    while (p[0] == '.' && p[1] == '/')
        p += 2;
    if (matches_leading_part(p, name, 0, pattern.rules)) return true;
    if (pattern.rules.anchored) return false;
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        if (matches_leading_part(p, name, slash + 1, pattern.rules)) return true;
    }
    return false;
}

}  // namespace

bool pattern_matches(const NamePattern& pattern, const std::string& name) {
    return matches(pattern, name, false);
}

bool wildcard_match(const char* pattern, const char* name) {
    return match_span(pattern, name, std::strlen(name));
}

bool matches_exclude(const std::string& name, const std::vector<NamePattern>& patterns) {
    for (const NamePattern& pattern : patterns) {
        // Anchored, a pattern without '/' still matches any one component.
        if (matches(pattern, name, pattern.rules.anchored)) return true;
    }
    return false;
}
