// --acls: the ACL library loaded for the run that asks for it.
#pragma once

#include "common/messages.h"
#include "platform/platform.h"

/// Loads `library` when `wanted`. Returns it, or nullptr when not wanted or when it cannot
/// be loaded (said once, and the run's status is failure: the ACLs are lost).
const AclLibrary* load_acl_library(bool wanted, AclLibrary& library, Messages& messages);
