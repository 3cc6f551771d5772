// The extended records of what a file carries beside its data: extended attributes
// (--xattrs), POSIX ACLs (--acls) and the SELinux label (--selinux).
#pragma once

#include <string>

#include "common/messages.h"
#include "common/xattr_selection.h"
#include "platform/platform.h"

/// What reading the attributes of files needs for the whole run.
struct AttributeReading {
    const XattrSettings* settings = nullptr;  // what is asked for (nullptr: nothing)
    const AclLibrary* acl = nullptr;          // loaded, with --acls (nullptr: ACLs are not read)
};

/// Whether any attribute at all is asked for.
bool wants_attributes(const AttributeReading& reading);

/// Appends to `records` the pax records of the attributes of the object open on `fd` (one
/// opened for its attributes alone too) that `reading` asks for: SCHILY.xattr.NAME,
/// SCHILY.acl.access and, for a `directory`, SCHILY.acl.default, RHT.security.selinux. A
/// `symlink` has no ACLs. What cannot be read is reported under `shown`; a file system that
/// keeps no attributes has none to lose.
void collect_attribute_records(const AttributeReading& reading, int fd, bool directory,
                               bool symlink, Messages& messages, const std::string& shown,
                               std::string* records);
