// The owner and group that create mode stores for each entry.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/entry.h"
#include "write/owner_override.h"

/// The ids stored (the file's own, or the ones asked for) and their names: the names asked
/// for, or those of the ids, looked up once per id; none at all with only numbers.
class OwnerNames {
   public:
    /// `owner` and `group` as --owner and --group gave them; `numeric`: no names.
    OwnerNames(const OwnerOverride& owner, const OwnerOverride& group, bool numeric);

    /// Puts the ids to store into `stat` and points `uname` and `gname` at the names to store
    /// ("" for none), valid until the next call.
    void apply(EntryStat* stat, const char** uname, const char** gname);

   private:
    const std::string& user_name(uint32_t uid);
    const std::string& group_name(uint32_t gid);

    bool numeric_;
    bool fixed_uid_ = false;
    bool fixed_gid_ = false;
    uint32_t uid_ = 0;
    uint32_t gid_ = 0;
    bool fixed_uname_ = false;
    bool fixed_gname_ = false;
    std::string uname_;
    std::string gname_;
    std::unordered_map<uint32_t, std::string> users_;
    std::unordered_map<uint32_t, std::string> groups_;
};
