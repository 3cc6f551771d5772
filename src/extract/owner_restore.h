// Owners and set-id bits of what extraction makes: the ids an entry's owner has here, and
// the one sequence (owner, then mode) that the reader and the writer threads both carry out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/entry.h"
#include "common/messages.h"
#include "platform/platform.h"

/// The owner and the set-id and sticky bits that one entry asks for.
struct OwnerStep {
    bool set_owner = false;  // give the object the owner and group below
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t special = 0;  // set-id and sticky bits, applied only once the owner is set
    // Extended attributes to set (after the owner, which would clear a capability, and
    // before the mode and times).
    std::vector<std::pair<std::string, std::string>> xattrs;
    // POSIX ACLs in their text form (empty: none), set through `acl` after the mode.
    std::string acl_access;
    std::string acl_default;
    const AclLibrary* acl = nullptr;

    bool has_attributes() const {
        return !xattrs.empty() || (acl != nullptr && (!acl_access.empty() || !acl_default.empty()));
    }
};

/// The ids of the archive's owners on this system, each name looked up once: a user
/// (group) name the system knows gives its id, else the archived id; with `numeric` the
/// archived ids always.
class OwnerIds {
   public:
    explicit OwnerIds(bool numeric) : numeric_(numeric) {}
    /// The owner step of `entry`: its owner when `restore`, its special bits when
    /// `special_bits`.
    OwnerStep step_for(const Entry& entry, bool restore, bool special_bits);

   private:
    uint32_t user_id(const std::string& name, uint32_t archived);
    uint32_t group_id(const std::string& name, uint32_t archived);

    bool numeric_;
    // Names looked up, with the id found (or -1: no such name here).
    std::map<std::string, int64_t> users_;
    std::map<std::string, int64_t> groups_;
};

/// Carries out `step` and then the mode on the open file: the owner first (a failure is
/// reported and leaves the special bits off), the extended attributes, then `mode` with the
/// special bits when `set_mode` or when there are special bits to add, then the ACLs.
/// Returns false when the owner could not be set (the caller marks the run failed).
bool finish_file_owner_and_mode(FileHandle file, const OwnerStep& step, bool set_mode,
                                uint32_t mode, Messages& messages, const std::string& shown);

/// The same for a directory opened to change.
bool finish_dir_owner_and_mode(DirHandle dir, const OwnerStep& step, bool set_mode, uint32_t mode,
                               Messages& messages, const std::string& shown);

/// Gives `name` in `dir` (a symbolic link or FIFO, never followed) the extended attributes
/// and ACLs of `step`, reporting what fails.
void set_attributes_at(DirHandle dir, const char* name, const OwnerStep& step, Messages& messages,
                       const std::string& shown);

/// Gives `name` in `dir` (a symbolic link or FIFO, never followed) the owner of `step`.
/// Returns false (after a report) when that fails.
bool set_owner_at(DirHandle dir, const char* name, const OwnerStep& step, Messages& messages,
                  const std::string& shown);
