#include "extract/acl_text.h"

#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::string> split(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of(separators, at);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool known_here(const std::string& tag, const std::string& name) {
    uint32_t id = 0;
    if (tag == "user" || tag == "u") return platform_user_id(name.c_str(), &id) == 0;
    if (tag == "group" || tag == "g") return platform_group_id(name.c_str(), &id) == 0;
    return true;
}

}  // namespace

std::string acl_text_for_here(const std::string& text, bool numeric) {
    std::string out;
    for (const std::string& entry : split(text, ",\n")) {
        if (entry.empty()) continue;
        std::vector<std::string> fields = split(entry, ":");
        // A "default:" prefix (d:) belongs to the entry that follows it.
        const std::size_t first = !fields.empty() && (fields[0] == "default" || fields[0] == "d");
        if (fields.size() == first + 4 && !fields[first + 1].empty()) {
            const std::string& tag = fields[first];
            if (numeric || !known_here(tag, fields[first + 1]))
                fields[first + 1] = fields[first + 3];
            fields.pop_back();
        }
        std::string joined;
        for (const std::string& field : fields)
            joined += (joined.empty() ? "" : ":") + field;
        out += joined + "\n";
    }
    return out;
}
