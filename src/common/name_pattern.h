// Wildcard patterns over archive member names, as --exclude takes them. Pure code: the same
// rules serve every mode.
#pragma once

#include <string>
#include <vector>

/// Whether `name` matches the shell wildcard `pattern` as a whole: `*` matches any run of
/// bytes ('/' included), `?` any one byte, `[...]` one byte of a set (ranges `a-z`, `!` or
/// `^` first for the bytes not in it, `]` first for itself); `\` takes the byte after it as
/// it is. A set without its closing `]` matches its `[` as a plain byte.
bool wildcard_match(const char* pattern, const char* name);

/// Whether `name` is excluded by one of `patterns`: a pattern without '/' matches any one
/// component of the name; a pattern with '/' matches the whole name, or a leading part of it
/// that ends before a '/' (the directory that holds it). A pattern's leading "./" is not
/// compared (archived names never begin with it).
bool matches_exclude(const std::string& name, const std::vector<std::string>& patterns);
