/*
 * Answers directory lookups from one remembered path.
 */
#include "extract/directory_cache.h"

#include <cstring>

#include "extract/entry_name.h"
#include "platform/platform.h"

bool DirectoryCache::knows(const char* path, std::size_t len) const {
    // The byte after the prefix must be a separator: chain "ab/c" knows "ab" but not "a".
    return len <= chain_.size() && std::memcmp(path, chain_.data(), len) == 0 &&
           (len == chain_.size() || is_path_separator(chain_[len], PLATFORM_PATH_STYLE));
}

void DirectoryCache::remember(const char* path, std::size_t len) {
    // A known prefix leaves the longer chain in place.
    if (len == 0 || knows(path, len) || len > static_cast<std::size_t>(PLATFORM_PATH_MAX)) return;
    chain_.assign(path, len);
}
