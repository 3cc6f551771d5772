#include "extract/fresh_dirs.h"

#include <cstring>

namespace {

// The three bits of a key in the filter, from its hash mixed once more (splitmix64's end).
void key_bits(const NameKey& key, std::size_t bits, std::size_t out[3]) {
    uint64_t h = key.hash;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    h ^= h >> 31;
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::size_t>((h >> (21 * i)) % bits);
}

}  // namespace

FreshDirs::Slot* FreshDirs::find(const DirIdentity& dir) {
    for (Slot& slot : slots_) {
        if (slot.dir == dir) {
            slot.used = ++clock_;
            return &slot;
        }
    }
    return nullptr;
}

void FreshDirs::made(const DirIdentity& dir) {
    Slot* slot = find(dir);
    if (slot == nullptr && slots_.size() < CAPACITY) slot = &slots_.emplace_back();
    if (slot == nullptr) {
        slot = &slots_[0];
        for (Slot& s : slots_) {
            if (s.used < slot->used) slot = &s;
        }
    }
    slot->dir = dir;
    std::memset(slot->bits, 0, sizeof slot->bits);
    slot->any = false;
    slot->used = ++clock_;
}

void FreshDirs::put(const DirIdentity& dir, const NameKey& key) {
    Slot* slot = find(dir);
    if (slot == nullptr) return;
    if (key.any) slot->any = true;
    std::size_t at[3];
    key_bits(key, BITS, at);
    for (const std::size_t bit : at)
        slot->bits[bit / 64] |= uint64_t{1} << (bit % 64);
}

bool FreshDirs::free(const DirIdentity& dir, const NameKey& key) {
    const Slot* slot = find(dir);
    if (slot == nullptr || slot->any) return false;
    // A key that may match any name may be one the run put there.
    if (key.any) return false;
    std::size_t at[3];
    key_bits(key, BITS, at);
    for (const std::size_t bit : at) {
        if (((slot->bits[bit / 64] >> (bit % 64)) & 1) == 0) return true;
    }
    return false;
}
