// The rules that keep an entry's name below the extraction directory.
// Pure text functions; the platform's rule is a parameter so both can be tested anywhere.
#pragma once

#include "common/path_style.h"

/// Removes one trailing separator, then every leading separator and (Windows) drive prefix,
/// so that `path` names something below the working directory. Changes `path` in place.
void make_relative(char* path, PathStyle style = PLATFORM_PATH_STYLE);

/// Whether a component of `path` is "..". In the Windows style also a ".." followed by
/// further dots and blanks, which Windows trims and so reads as "..".
bool has_parent_component(const char* path, PathStyle style = PLATFORM_PATH_STYLE);
