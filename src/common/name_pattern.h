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

/// How one member operand or --exclude pattern matches, as the options before it chose.
struct MatchRules {
    bool wildcards = true;     // '*', '?' and '[' are wildcards; else the bytes as they are
    bool anchored = true;      // from the name's start; else from the start of any component
    bool ignore_case = false;  // ASCII letters of either case match
    bool match_slash = true;   // wildcards match '/'
};

/// A member operand or an --exclude pattern with its rules.
struct NamePattern {
    std::string text;
    MatchRules rules;
};

/// Whether `name` is matched by `pattern`: the pattern matches the name, or a leading part
/// of it that ends before a '/' (a directory that holds it); unanchored, also such a part
/// that begins after a '/'. A pattern's leading "./" is not compared.
bool pattern_matches(const NamePattern& pattern, const std::string& name);

/// Whether `name` is excluded by one of `patterns`: as pattern_matches(), but an anchored
/// pattern without '/' matches any one component of the name.
bool matches_exclude(const std::string& name, const std::vector<NamePattern>& patterns);
