// How a platform spells paths: which bytes separate components.
#pragma once

/// '/' alone, or Windows, where '\' separates components too and a drive prefix ("C:")
/// makes a name absolute.
enum class PathStyle { posix, windows };

/// The rule of the platform the program is built for.
#if defined(_WIN32)
inline constexpr PathStyle PLATFORM_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle PLATFORM_PATH_STYLE = PathStyle::posix;
#endif

/// Whether `c` separates path components in `style`.
inline bool is_path_separator(char c, PathStyle style = PLATFORM_PATH_STYLE) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}
