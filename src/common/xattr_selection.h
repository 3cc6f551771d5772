// Which extended attributes are archived and restored: --xattrs and its patterns. Pure code.
#pragma once

#include <string>
#include <vector>

struct XattrSettings {
    bool enabled = false;              // --xattrs (--no-xattrs takes it back)
    std::vector<std::string> include;  // --xattrs-include patterns
    std::vector<std::string> exclude;  // --xattrs-exclude patterns
    bool acls = false;                 // --acls: POSIX ACLs as SCHILY.acl records
    bool selinux = false;              // --selinux: the label as RHT.security.selinux
};

/// Whether the attribute `name` is taken: with include patterns, one must match it;
/// without, create mode takes every namespace but system.* (ACLs travel apart), extraction
/// user.* only, or every namespace but system.* when `privileged`. No exclude pattern may
/// match it. Patterns are shell wildcards (`*` also matches '.').
bool xattr_selected(const XattrSettings& settings, const std::string& name, bool extracting,
                    bool privileged);
