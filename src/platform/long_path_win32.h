// Paths of any length on Windows: every name the program passes to the system goes through
// the "\\?\" form of its full path, which the wide (W) calls take up to 32767 characters
// long and pass on as it is (no trimming of dots and blanks, no device names, no '/').
// Part of the platform layer: only src/platform includes it.
#pragma once

#include <string>

/// The wide "\\?\" form of `path` (UTF-8, else bytes in the ANSI code page; '/' or '\' between
/// components, relative to the working directory or absolute, "C:\x" or "\\server\share\x")
/// into `out`. A device name the system maps ("NUL", "CON") keeps its "\\.\" form. Returns
/// false with errno set when the text cannot be converted.
bool long_path(const char* path, std::wstring* out);

/// Appends '\' and the one component `name` (UTF-8, else the ANSI code page) to the wide path
/// `path`. Returns false with errno set when the text cannot be converted.
bool append_component(std::wstring* path, const char* name);

/// Appends the component text `name` of `length` bytes, as append_component().
bool append_component(std::wstring* path, const char* name, std::size_t length);

/// `wide` (NUL-terminated) in UTF-8 into `out`. Returns false with errno set when
/// it cannot be converted.
bool narrow_text(const wchar_t* wide, std::string* out);

/// `text` (UTF-8, else the ANSI code page) as wide characters, '/' turned into '\', into `out`.
/// Returns false with errno set when it cannot be converted.
bool wide_text(const char* text, std::size_t length, std::wstring* out);
