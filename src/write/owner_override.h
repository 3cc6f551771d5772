// An owner or group that create mode stores instead of the file's own.
#pragma once

#include <cstdint>
#include <string>

/// An owner or group that create mode stores instead of the file's: a name, an id, or both.
struct OwnerOverride {
    bool set = false;
    std::string name;  // empty: the id alone
    bool has_id = false;
    uint32_t id = 0;
};
