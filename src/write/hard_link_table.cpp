#include "write/hard_link_table.h"

const std::string* HardLinkTable::find(uint64_t device, uint64_t inode) const {
    const auto found = names_.find(Key{device, inode});
    return found != names_.end() ? &found->second : nullptr;
}

void HardLinkTable::remember(uint64_t device, uint64_t inode, const char* name) {
    names_.emplace(Key{device, inode}, name);
}
