#include "extract/name_key.h"

NameKey name_key(std::string_view name, bool folds) {
    // Windows and FAT drop trailing dots and blanks; what stays is compared.
    std::size_t end = name.size();
    while (folds && end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
        --end;
    NameKey key;
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (std::size_t i = 0; i < end; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // Unicode folding and normalization, and short names (PROGRA~1), match names in
        // ways that no byte rule here follows.
        if (folds && (c >= 0x80 || c == '~')) key.any = true;
        if (folds && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 1099511628211ULL;
    }
    key.hash = hash;
    return key;
}
