// The files of create mode that have several names, and the name each was archived under.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

/// Files archived so far that have further names, keyed by device and inode.
class HardLinkTable {
   public:
    /// The archived name of the file on `device` with `inode`, or nullptr.
    const std::string* find(uint64_t device, uint64_t inode) const;
    /// Remembers that the file on `device` with `inode` was archived as `name`.
    void remember(uint64_t device, uint64_t inode, const char* name);

   private:
    struct Key {
        uint64_t device;
        uint64_t inode;
        bool operator==(const Key& other) const {
            return device == other.device && inode == other.inode;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
        }
    };
    std::unordered_map<Key, std::string, KeyHash> names_;
};
