#include "extract/fresh_dirs.h"

#include <cstring>

namespace {

uint64_t mix(uint64_t h) {  // splitmix64's end
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

uint64_t dir_hash(const DirIdentity& dir) {
    return mix(dir.inode ^ mix(dir.device));
}

// The three bits of a name in the filter: of its key and its directory.
void name_bits(const DirIdentity& dir, const NameKey& key, std::size_t bits, std::size_t out[3]) {
    const uint64_t h = mix(key.hash ^ dir_hash(dir));
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::size_t>((h >> (21 * i)) % bits);
}

}  // namespace

FreshDirs::FreshDirs() : slots_(new Slot[SLOTS]), bits_(new uint64_t[BITS / 64]) {
    start_over();
}

void FreshDirs::start_over() {
    for (std::size_t i = 0; i < SLOTS; ++i)
        slots_[i].used = false;
    std::memset(bits_.get(), 0, BITS / 8);
    dirs_ = 0;
    names_ = 0;
}

FreshDirs::Slot& FreshDirs::slot_of(const DirIdentity& dir) {
    std::size_t i = static_cast<std::size_t>(dir_hash(dir) % SLOTS);
    while (slots_[i].used && !(slots_[i].dir == dir))
        i = (i + 1) % SLOTS;
    return slots_[i];
}

void FreshDirs::made(const DirIdentity& dir) {
    if (dirs_ == DIRECTORIES) start_over();
    Slot& slot = slot_of(dir);
    if (!slot.used) ++dirs_;
    // Names kept for an old directory of the same identity only make this one look fuller.
    slot.dir = dir;
    slot.used = true;
    slot.any = false;
}

void FreshDirs::put(const DirIdentity& dir, const NameKey& key) {
    if (dirs_ == 0) return;
    Slot& slot = slot_of(dir);
    if (!slot.used) return;
    if (names_ == NAMES) {
        start_over();
        return;
    }
    ++names_;
    if (key.any) slot.any = true;
    std::size_t at[3];
    name_bits(dir, key, BITS, at);
    for (const std::size_t bit : at)
        bits_[bit / 64] |= uint64_t{1} << (bit % 64);
}

bool FreshDirs::free(const DirIdentity& dir, const NameKey& key) {
    if (dirs_ == 0 || key.any) return false;  // a key that may be any name may be one put there
    const Slot& slot = slot_of(dir);
    if (!slot.used || slot.any) return false;
    std::size_t at[3];
    name_bits(dir, key, BITS, at);
    for (const std::size_t bit : at) {
        if (((bits_[bit / 64] >> (bit % 64)) & 1) == 0) return true;
    }
    return false;
}
