#include "common/path_rules.h"

std::size_t drive_prefix_length(const char* path, PathStyle style) {
    if (style != PathStyle::windows || path[0] == '\0' || is_path_separator(path[0], style)) {
        return 0;
    }
    return path[1] == ':' ? 2 : 0;
}
