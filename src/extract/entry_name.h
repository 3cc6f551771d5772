// The rules that keep an entry's name below the extraction directory.
// Pure text functions; the platform's rule is a parameter so both can be tested anywhere.
#pragma once

#include <string>
#include <string_view>

#include "common/path_style.h"
#include "platform/platform.h"

/// Removes one trailing separator, then every leading separator and (Windows) drive prefix,
/// so that `path` names something below the working directory. Changes `path` in place.
void make_relative(char* path, PathStyle style = PLATFORM_PATH_STYLE);

/// Whether a component of `path` is "..". In the Windows style also a ".." followed by
/// further dots and blanks, which Windows trims and so reads as "..".
bool has_parent_component(const char* path, PathStyle style = PLATFORM_PATH_STYLE);

/// Whether Windows would take a component of `path` for something other than a file of
/// that name: one with a ':' (a data stream), a device name (CON, PRN, AUX, NUL, COM1 to
/// COM9, LPT1 to LPT9, CONIN$, CONOUT$, in any case, also with an extension or blanks
/// before it), or one that ends in '.' or ' ' (Windows drops those). "." is fine. Always
/// false in the POSIX style.
bool is_windows_alias(const char* path, PathStyle style = PLATFORM_PATH_STYLE);

/// Where `path` leads from the working directory `cwd` (both '/'-separated; `cwd` absolute)
/// by its text alone, as -P extraction takes names: relative to the file system's root,
/// without a leading '/', "." and empty components left out and each ".." taking off the
/// component before it ("" for the root itself).
std::string absolute_path(const std::string& path, const std::string& cwd);

/// The components of `path` that name something, joined by single '/': separators of
/// `style` become '/', empty and "." components are left out. For a name that
/// make_relative() and has_parent_component() have passed.
std::string normalized_path(std::string_view path, PathStyle style = PLATFORM_PATH_STYLE);
