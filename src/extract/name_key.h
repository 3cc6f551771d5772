// Telling whether two names in one directory might be the same name to the file system.
#pragma once

#include <cstdint>
#include <string_view>

/// What a name may stand for in a directory of a file system that folds names (case
/// insensitive ones, those that drop trailing dots and blanks, those with short aliases).
/// Two names whose keys differ are different names on every such file system; equal keys
/// say nothing. The key errs one way only: it makes names collide, never tells apart two
/// that a file system could take for one.
struct NameKey {
    uint64_t hash = 0;  // of the name with ASCII letters in one case, trailing dots and blanks off
    bool any = false;   // a byte outside ASCII or a '~': the name may match any other
};

/// The key of one name component; with `folds` false, of a name in a directory whose names
/// are their bytes (OpenDir::names_exact): the hash of the bytes alone.
NameKey name_key(std::string_view name, bool folds = true);

/// Whether names with these keys might be the same name.
inline bool may_match(const NameKey& a, const NameKey& b) {
    return a.any || b.any || a.hash == b.hash;
}
