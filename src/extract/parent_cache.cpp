#include "extract/parent_cache.h"

DirRef ParentCache::find(std::string_view path) {
    for (Slot& slot : slots_) {
        if (slot.path.size() == path.size() && slot.path == path) {
            slot.used = ++clock_;
            return slot.dir;
        }
    }
    return DirRef();
}

void ParentCache::put(std::string_view path, DirRef dir) {
    Slot* target = nullptr;
    for (Slot& slot : slots_) {
        if (slot.path == path) {
            target = &slot;
            break;
        }
    }
    if (target == nullptr && slots_.size() < CAPACITY) {
        target = &slots_.emplace_back();
    }
    if (target == nullptr) {
        target = &slots_[0];
        for (Slot& slot : slots_) {
            if (slot.used < target->used) target = &slot;
        }
    }
    target->path.assign(path);
    target->dir = std::move(dir);
    target->used = ++clock_;
}

void ParentCache::forget(std::string_view path) {
    for (std::size_t i = 0; i < slots_.size();) {
        const std::string& key = slots_[i].path;
        const bool below = key.size() > path.size() && key.compare(0, path.size(), path) == 0 &&
                           key[path.size()] == '/';
        if (key == path || below) {
            slots_[i] = std::move(slots_.back());
            slots_.pop_back();
        } else {
            ++i;
        }
    }
}
