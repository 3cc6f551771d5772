#include "write/owner_names.h"

#include "platform/platform.h"

namespace {

// Names longer than this do not fit the header's 32-byte fields anyway.
constexpr std::size_t NAME_BUFFER = 256;

}  // namespace

OwnerNames::OwnerNames(const OwnerOverride& owner, const OwnerOverride& group, bool numeric)
    : numeric_(numeric) {
    if (owner.set) {
        // A name without an id stands for that user's id, when the system knows the name;
        // otherwise each file keeps its own id under the name given.
        fixed_uid_ = owner.has_id ||
                     (!owner.name.empty() && platform_user_id(owner.name.c_str(), &uid_) == 0);
        if (owner.has_id) uid_ = owner.id;
        fixed_uname_ = !owner.name.empty();
        uname_ = owner.name;
    }
    if (group.set) {
        fixed_gid_ = group.has_id ||
                     (!group.name.empty() && platform_group_id(group.name.c_str(), &gid_) == 0);
        if (group.has_id) gid_ = group.id;
        fixed_gname_ = !group.name.empty();
        gname_ = group.name;
    }
}

void OwnerNames::apply(EntryStat* stat, const char** uname, const char** gname) {
    if (fixed_uid_) stat->uid = uid_;
    if (fixed_gid_) stat->gid = gid_;
    if (numeric_) {
        *uname = "";
        *gname = "";
        return;
    }
    *uname = fixed_uname_ ? uname_.c_str() : user_name(stat->uid).c_str();
    *gname = fixed_gname_ ? gname_.c_str() : group_name(stat->gid).c_str();
}

const std::string& OwnerNames::user_name(uint32_t uid) {
    const auto found = users_.find(uid);
    if (found != users_.end()) return found->second;
    char buffer[NAME_BUFFER];
    const bool known = platform_user_name(uid, buffer, sizeof buffer) == 0;
    return users_.emplace(uid, known ? buffer : "").first->second;
}

const std::string& OwnerNames::group_name(uint32_t gid) {
    const auto found = groups_.find(gid);
    if (found != groups_.end()) return found->second;
    char buffer[NAME_BUFFER];
    const bool known = platform_group_name(gid, buffer, sizeof buffer) == 0;
    return groups_.emplace(gid, known ? buffer : "").first->second;
}
