#include "extract/owner_restore.h"

namespace {

constexpr uint32_t SPECIAL_BITS = 07000;  // set-user-ID, set-group-ID, sticky

void failed(Action action, Messages& messages, const std::string& shown) {
    messages.report_last_error(action, shown.c_str());
}

// The extended attributes of `step` on the object open on `fd`.
void set_xattrs(int fd, const OwnerStep& step, Messages& messages, const std::string& shown) {
    for (const auto& [name, value] : step.xattrs) {
        if (platform_fd_set_xattr(fd, name.c_str(), value.data(), value.size()) != 0) {
            messages.report_last_error(Action::set_xattr, shown.c_str());
        }
    }
}

// The ACLs of `step` on the object open on `fd`. They go after the mode, as GNU tar sets
// them: an access ACL's mask is what the group bits then show, whatever the mode said.
void set_acls(int fd, const OwnerStep& step, Messages& messages, const std::string& shown) {
    if (step.acl == nullptr) return;
    if (!step.acl_access.empty() && step.acl->set(fd, false, step.acl_access) != 0) {
        messages.report_last_error(Action::set_acl, shown.c_str());
    }
    if (!step.acl_default.empty() && step.acl->set(fd, true, step.acl_default) != 0) {
        messages.report_last_error(Action::set_acl, shown.c_str());
    }
}

void set_attributes(int fd, const OwnerStep& step, Messages& messages, const std::string& shown) {
    set_xattrs(fd, step, messages, shown);
    set_acls(fd, step, messages, shown);
}

}  // namespace

uint32_t OwnerIds::user_id(const std::string& name, uint32_t archived) {
    if (numeric_ || name.empty()) return archived;
    auto found = users_.find(name);
    if (found == users_.end()) {
        uint32_t id = 0;
        const int64_t known = platform_user_id(name.c_str(), &id) == 0 ? int64_t{id} : -1;
        found = users_.emplace(name, known).first;
    }
    return found->second >= 0 ? static_cast<uint32_t>(found->second) : archived;
}

uint32_t OwnerIds::group_id(const std::string& name, uint32_t archived) {
    if (numeric_ || name.empty()) return archived;
    auto found = groups_.find(name);
    if (found == groups_.end()) {
        uint32_t id = 0;
        const int64_t known = platform_group_id(name.c_str(), &id) == 0 ? int64_t{id} : -1;
        found = groups_.emplace(name, known).first;
    }
    return found->second >= 0 ? static_cast<uint32_t>(found->second) : archived;
}

OwnerStep OwnerIds::step_for(const Entry& entry, bool restore, bool special_bits) {
    OwnerStep step;
    if (restore) {
        step.set_owner = true;
        step.uid = user_id(entry.uname, entry.stat.uid);
        step.gid = group_id(entry.gname, entry.stat.gid);
    }
    if (special_bits) step.special = entry.stat.mode & SPECIAL_BITS;
    return step;
}

bool finish_file_owner_and_mode(FileHandle file, const OwnerStep& step, bool set_mode,
                                uint32_t mode, Messages& messages, const std::string& shown) {
    bool owned = true;
    if (step.set_owner && platform_file_set_owner(file, step.uid, step.gid) != 0) {
        failed(Action::set_owner, messages, shown);
        owned = false;
    }
    const int fd = AclLibrary::fd_of(file);
    if (step.has_attributes()) set_xattrs(fd, step, messages, shown);
    const uint32_t special = owned ? step.special : 0;
    if ((set_mode || special != 0) && platform_file_set_mode(file, mode | special) != 0) {
        messages.report_last_error(Action::set_mode, shown.c_str());
    }
    if (step.has_attributes()) set_acls(fd, step, messages, shown);
    return owned;
}

bool finish_dir_owner_and_mode(DirHandle dir, const OwnerStep& step, bool set_mode, uint32_t mode,
                               Messages& messages, const std::string& shown) {
    bool owned = true;
    if (step.set_owner && platform_dir_set_owner(dir, step.uid, step.gid) != 0) {
        failed(Action::set_owner, messages, shown);
        owned = false;
    }
    const int fd = AclLibrary::fd_of(dir);
    if (step.has_attributes()) set_xattrs(fd, step, messages, shown);
    const uint32_t special = owned ? step.special : 0;
    if ((set_mode || special != 0) && platform_dir_set_mode(dir, mode | special) != 0) {
        messages.report_last_error(Action::set_mode, shown.c_str());
    }
    if (step.has_attributes()) set_acls(fd, step, messages, shown);
    return owned;
}

void set_attributes_at(DirHandle dir, const char* name, const OwnerStep& step, Messages& messages,
                       const std::string& shown) {
    if (!step.has_attributes()) return;
    const int fd = platform_open_attributes_at(dir, name);
    if (fd < 0) {
        messages.report_last_error(Action::set_xattr, shown.c_str());
        return;
    }
    set_attributes(fd, step, messages, shown);
    (void)platform_close(fd);  // opened for its attributes alone
}

bool set_owner_at(DirHandle dir, const char* name, const OwnerStep& step, Messages& messages,
                  const std::string& shown) {
    if (step.set_owner && platform_set_owner_at(dir, name, step.uid, step.gid) != 0) {
        failed(Action::set_owner, messages, shown);
        return false;
    }
    return true;
}
