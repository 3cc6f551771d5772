#include "extract/pending_names.h"

PendingNames::PendingNames() : names_(BUCKETS, 0), keys_(BUCKETS, 0) {}

std::size_t PendingNames::bucket(const DirIdentity& dir, bool known, const NameKey& key) {
    if (!known || key.any) return BUCKETS;
    const uint64_t mixed = (key.hash ^ (dir.inode * 0x9e3779b97f4a7c15ULL)) >> 20;
    return static_cast<std::size_t>(mixed % BUCKETS);
}

void PendingNames::count(const DirIdentity& dir, bool known, const NameKey& key, int step) {
    const auto change = [step](uint32_t& n) { n = step > 0 ? n + 1 : n - 1; };
    const std::size_t b = bucket(dir, known, key);
    change(b == BUCKETS ? any_ : names_[b]);
    if (!key.any) change(keys_[key.hash % BUCKETS]);
    change(total_);
}

void PendingNames::add(const DirIdentity& dir, bool known, const NameKey& key) {
    count(dir, known, key, 1);
}

void PendingNames::remove(const DirIdentity& dir, bool known, const NameKey& key) {
    count(dir, known, key, -1);
}

bool PendingNames::clear(const DirIdentity& dir, bool known, const NameKey& key) const {
    if (any_ > 0) return false;
    const std::size_t b = bucket(dir, known, key);
    return b == BUCKETS ? total_ == 0 : names_[b] == 0;
}

bool PendingNames::key_clear(const NameKey& key) const {
    return any_ == 0 && !key.any && keys_[key.hash % BUCKETS] == 0;
}
