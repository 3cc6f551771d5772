#include "common/xattr_selection.h"

#include "common/name_pattern.h"

namespace {

bool in_namespace(const std::string& name, const char* space) {
    return name.compare(0, std::char_traits<char>::length(space), space) == 0;
}

}  // namespace

bool xattr_selected(const XattrSettings& settings, const std::string& name, bool extracting,
                    bool privileged) {
    bool taken = false;
    if (!settings.include.empty()) {
        for (const std::string& pattern : settings.include)
            taken = taken || wildcard_match(pattern.c_str(), name.c_str());
    } else if (extracting && !privileged) {
        taken = in_namespace(name, "user.");
    } else {
        taken = !in_namespace(name, "system.");
    }
    for (const std::string& pattern : settings.exclude)
        taken = taken && !wildcard_match(pattern.c_str(), name.c_str());
    return taken;
}
