#include "write/operand_name.h"

#include "common/path_rules.h"

OperandName operand_name(const std::string& text, PathStyle style, bool keep_parents) {
    OperandName out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (const std::size_t drive = drive_prefix_length(text.c_str(), style)) {
        out.name.assign(text, 0, drive);
        out.absolute = true;
        i = drive;
    }
    if (i < n && is_path_separator(text[i], style)) {
        out.name.push_back('/');
        out.absolute = true;
    }
    const std::size_t root = out.name.size();
    out.root_length = root;
    while (i < n) {
        while (i < n && is_path_separator(text[i], style))
            ++i;
        const std::size_t start = i;
        while (i < n && !is_path_separator(text[i], style))
            ++i;
        const std::size_t length = i - start;
        if (length == 0 || (length == 1 && text[start] == '.')) continue;
        if (length == 2 && text[start] == '.' && text[start + 1] == '.' && !keep_parents) {
            if (out.absolute || out.name.size() > root) {
                out.inner_parent = true;
            } else {
                out.dropped_parents = true;
            }
            continue;
        }
        if (out.name.size() > root) out.name.push_back('/');
        out.name.append(text, start, length);
    }
    return out;
}

void strip_stored_name(std::string* name, bool* root, bool* parents, PathStyle style) {
    const std::string& text = *name;
    const std::size_t n = text.size();
    const auto skip_separators = [&](std::size_t at) {
        while (at < n && is_path_separator(text[at], style))
            ++at;
        return at;
    };
    std::size_t i = skip_separators(drive_prefix_length(text.c_str(), style));
    if (i > 0) *root = true;
    while (i + 1 < n && text[i] == '.' && text[i + 1] == '.' &&
           (i + 2 == n || is_path_separator(text[i + 2], style))) {
        *parents = true;
        i = skip_separators(i + 2);
    }
    if (i > 0) name->erase(0, i);
}
