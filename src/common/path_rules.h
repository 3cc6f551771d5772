// The rules for names that every road shares: where the root of a name ends. Pure code;
// the platform's style is a parameter, so that both styles are tested anywhere.
#pragma once

#include <cstddef>

#include "common/path_style.h"

/// The bytes of the drive prefix that begins the NUL-terminated `path`: 2 for "C:", 0 for
/// none. In the Windows style any byte but a separator, then ':' (Windows decides the path
/// type by the colon alone, so "1:x" counts as well as "C:x"); never in the POSIX style.
std::size_t drive_prefix_length(const char* path, PathStyle style = PLATFORM_PATH_STYLE);
