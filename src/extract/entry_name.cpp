#include "extract/entry_name.h"

#include <cstring>

#include "common/path_rules.h"

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_folded(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

// Windows opens a device for these names in any directory, whatever follows the first dot.
bool is_device_name(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const char* word : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (equals_folded(base, word)) return true;
    }
    if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
    return equals_folded(base.substr(0, 3), "com") || equals_folded(base.substr(0, 3), "lpt");
}

bool is_alias_component(std::string_view component) {
    if (component.empty() || component == ".") return false;
    if (component.find(':') != std::string_view::npos) return true;
    const char last = component.back();
    return last == '.' || last == ' ' || is_device_name(component);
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
        } else if (const std::size_t drive = drive_prefix_length(path + lead, style)) {
            lead += drive;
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

bool is_windows_alias(const char* path, PathStyle style) {
    if (style != PathStyle::windows) return false;
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p != '\0' && !is_path_separator(*p, style)) continue;
        if (is_alias_component(std::string_view(start, static_cast<std::size_t>(p - start)))) {
            return true;
        }
        if (*p == '\0') return false;
        start = p + 1;
    }
}

std::string normalized_path(std::string_view path, PathStyle style) {
    std::string out;
    out.reserve(path.size());
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_path_separator(path[end], style))
            ++end;
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            if (!out.empty()) out.push_back('/');
            out.append(component);
        }
        start = end + 1;
    }
    return out;
}

std::string absolute_path(const std::string& path, const std::string& cwd) {
    std::string out;
    const auto add = [&out](const std::string& text) {
        std::size_t i = 0;
        while (i <= text.size()) {
            std::size_t end = text.find('/', i);
            if (end == std::string::npos) end = text.size();
            const std::string_view part(text.data() + i, end - i);
            if (part == "..") {
                const std::size_t slash = out.rfind('/');
                out.erase(slash == std::string::npos ? 0 : slash);
            } else if (!part.empty() && part != ".") {
                if (!out.empty()) out.push_back('/');
                out.append(part);
            }
            i = end + 1;
        }
    };
    if (path.empty() || path[0] != '/') add(cwd);
    add(path);
    return out;
}
