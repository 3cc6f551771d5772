#include "read/entry_filter.h"

#include <cstring>

#include "common/name_pattern.h"
#include "common/path_rules.h"
#include "format/tar_header.h"

std::string normalized_name(const std::string& name) {
    std::size_t start = 0;
    // Each pass takes at least one byte off the front, so the loop ends with the name.
    for (;;) {
        if (start < name.size() && is_path_separator(name[start])) {
            ++start;
        } else if (const std::size_t drive = drive_prefix_length(name.c_str() + start)) {
            start += drive;
        } else if (name.compare(start, 2, "./") == 0 ||
                   (PLATFORM_PATH_STYLE == PathStyle::windows &&
                    name.compare(start, 2, ".\\") == 0)) {
            start += 2;
        } else {
            break;
        }
    }
    std::size_t end = name.size();
    while (end > start && is_path_separator(name[end - 1]))
        --end;
    if (end - start == 1 && name[start] == '.') return "";
    return name.substr(start, end - start);
}

std::string strip_components(const std::string& name, int count) {
    std::size_t start = 0;
    for (int dropped = 0; dropped < count; ++dropped) {
        while (start < name.size() && is_path_separator(name[start]))
            ++start;
        while (start < name.size() && !is_path_separator(name[start]))
            ++start;
        if (start == name.size()) return "";
    }
    while (start < name.size() && is_path_separator(name[start]))
        ++start;
    return name.substr(start);
}

EntryFilter::EntryFilter(const std::vector<NamePattern>& members,
                         const std::vector<NamePattern>& excludes, int strip_components,
                         int occurrence)
    : excludes_(excludes), strip_components_(strip_components), occurrence_(occurrence) {
    for (const NamePattern& given : members) {
        Member member;
        member.text = given.text;
        member.pattern = {normalized_name(given.text), given.rules};
        // A name without wildcard bytes is compared as it is: it may hold a '\\'.
        if (member.pattern.text.find_first_of("*?[") == std::string::npos) {
            member.pattern.rules.wildcards = false;
        }
        members_.push_back(std::move(member));
    }
}

bool EntryFilter::selected(const std::string& name) {
    bool any = false;
    for (Member& member : members_) {
        // The name, or a directory it lies in, matches; an empty member matches everything.
        const bool hit = member.pattern.text.empty() || pattern_matches(member.pattern, name);
        if (hit && occurrence_ > 0 && ++member.hits != occurrence_) continue;
        if (hit) {
            member.matched = true;
            any = true;
        }
    }
    return any;
}

bool EntryFilter::may_take(const std::string& name) const {
    for (const Member& member : members_) {
        if (member.pattern.text.empty() || pattern_matches(member.pattern, name)) return true;
    }
    return members_.empty();
}

bool EntryFilter::take(Entry* entry) {
    if (takes_everything()) return true;
    const std::string name = normalized_name(entry->path);
    if (!members_.empty() && !selected(name)) return false;
    if (!excludes_.empty() && matches_exclude(name, excludes_)) return false;
    if (strip_components_ > 0) {
        const std::string stripped = strip_components(name, strip_components_);
        if (stripped.empty()) return false;  // nothing of the name is left
        entry->path = stripped;
        if (entry->typeflag == TYPE_FLAG_HARD_LINK) {
            entry->link = strip_components(normalized_name(entry->link), strip_components_);
        }
    }
    return true;
}

void EntryFilter::report_unmatched(Messages& messages) const {
    for (const Member& member : members_) {
        if (member.matched) continue;
        messages.say(Msg::not_found_in_archive, member.text.c_str());
        messages.set_failed();
    }
}
