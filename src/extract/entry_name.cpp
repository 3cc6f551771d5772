#include "extract/entry_name.h"

#include <cstring>

namespace {

// A drive prefix: any byte, then ':'. Windows decides the path type by the colon alone,
// so "1:x" counts as well as "C:x".
bool has_drive_prefix(const char* path, PathStyle style) {
    return style == PathStyle::windows && path[0] != '\0' && path[1] == ':' &&
           !is_path_separator(path[0], style);
}

bool is_parent(const char* component, std::size_t len, PathStyle style) {
    if (len < 2 || component[0] != '.' || component[1] != '.') return false;
    if (style == PathStyle::posix) return len == 2;
    for (std::size_t i = 2; i < len; ++i) {
        if (component[i] != '.' && component[i] != ' ') return false;
    }
    return true;
}

}  // namespace

void make_relative(char* path, PathStyle style) {
    std::size_t n = std::strlen(path);
    if (n > 0 && is_path_separator(path[n - 1], style)) path[--n] = '\0';
    std::size_t lead = 0;
    // Each pass takes at least one byte off, so the loop ends within n passes.
    for (;;) {
        if (is_path_separator(path[lead], style)) {
            ++lead;
        } else if (has_drive_prefix(path + lead, style)) {
            lead += 2;
        } else {
            break;
        }
    }
    if (lead > 0) std::memmove(path, path + lead, n - lead + 1);
}

bool has_parent_component(const char* path, PathStyle style) {
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p != '\0' && !is_path_separator(*p, style)) continue;
        if (is_parent(start, static_cast<std::size_t>(p - start), style)) return true;
        if (*p == '\0') return false;
        start = p + 1;
    }
}
