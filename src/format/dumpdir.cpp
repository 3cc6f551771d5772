#include "format/dumpdir.h"

#include <cstring>

namespace {

bool known_kind(char kind) {
    return std::strchr("YNDRTX", kind) != nullptr && kind != '\0';
}

}  // namespace

std::string encode_dumpdir(const std::vector<DumpdirItem>& items) {
    std::string out;
    for (const DumpdirItem& item : items) {
        out.push_back(item.kind);
        out.append(item.name);
        out.push_back('\0');
    }
    out.push_back('\0');
    return out;
}

bool decode_dumpdir(std::string_view data, std::vector<DumpdirItem>* out) {
    out->clear();
    std::size_t at = 0;
    while (at < data.size()) {
        if (data[at] == '\0') return true;  // the end; what follows is fill
        const std::size_t end = data.find('\0', at);
        if (end == std::string_view::npos) return false;
        const char kind = data[at];
        // Renames through a temporary name (a cycle of them) leave that name empty.
        const bool may_be_empty =
            kind == DUMPDIR_RENAME_FROM || kind == DUMPDIR_RENAME_TO || kind == DUMPDIR_TEMPORARY;
        if (!known_kind(kind) || (end == at + 1 && !may_be_empty)) return false;
        out->push_back(DumpdirItem{kind, std::string(data.substr(at + 1, end - at - 1))});
        at = end + 1;
    }
    return false;
}
