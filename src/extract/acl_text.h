// The text of an archived ACL as this system's ACL library takes it.
#pragma once

#include <string>

/// `text` (entries separated by ',' or line ends) with every entry of the form that star and
/// bsdtar write, "TAG:NAME:PERMS:ID", made "TAG:NAME:PERMS" where this system knows NAME
/// (and not `numeric`), else "TAG:ID:PERMS"; other entries stay as they are, one a line.
std::string acl_text_for_here(const std::string& text, bool numeric);
