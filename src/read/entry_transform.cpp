#include "read/entry_transform.h"

#include <string>

#include "format/tar_header.h"

bool transform_entry(const NameTransforms& transforms, bool list_as_archived, Entry* entry,
                     Messages& messages) {
    std::string path = entry->path;
    std::string link = entry->link;
    std::string printed;
    bool changed = transforms.apply(&path, NameScope::regular, &printed);
    if (!printed.empty()) messages.say(Msg::name_substituted, printed.c_str());
    if (entry->typeflag == TYPE_FLAG_SYMLINK) {
        changed = transforms.apply(&link, NameScope::symlink) || changed;
    } else if (entry->typeflag == TYPE_FLAG_HARD_LINK) {
        changed = transforms.apply(&link, NameScope::hard_link) || changed;
    }
    if (!changed) return true;
    if (list_as_archived) {
        entry->listed_path = entry->path;
        entry->listed_link = entry->link;
    }
    entry->path = std::move(path);
    entry->link = std::move(link);
    return !entry->path.empty();
}
