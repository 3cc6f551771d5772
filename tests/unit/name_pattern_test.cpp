#include "common/name_pattern.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

void PrintTo(const WildcardCase& c, std::ostream* out) {
    *out << '"' << c.pattern << "\" on \"" << c.name << '"';
}

class Wildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, MatchesAsTheShellDoes) {
    const WildcardCase& c = GetParam();
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wildcard,
    testing::Values(WildcardCase{"abc", "abc", true}, WildcardCase{"abc", "abcd", false},
                    WildcardCase{"abc", "ab", false}, WildcardCase{"", "", true},
                    WildcardCase{"", "a", false}, WildcardCase{"*", "", true},
                    WildcardCase{"*", "any/thing", true}, WildcardCase{"*.o", "main.o", true},
                    WildcardCase{"*.o", "main.c", false},
                    WildcardCase{"*.o", "dir/main.o", true},  // '*' takes '/' too
                    WildcardCase{"a*b*c", "aXbYbZc", true}, WildcardCase{"a*b*c", "aXbYbZ", false},
                    WildcardCase{"a**", "a", true}, WildcardCase{"*a*", "bbb", false},
                    WildcardCase{"?", "x", true}, WildcardCase{"?", "", false},
                    WildcardCase{"??", "x", false}, WildcardCase{"[abc]", "b", true},
                    WildcardCase{"[abc]", "d", false}, WildcardCase{"[a-c]x", "bx", true},
                    WildcardCase{"[a-c]x", "dx", false}, WildcardCase{"[!a-c]", "d", true},
                    WildcardCase{"[!a-c]", "a", false}, WildcardCase{"[^a]", "b", true},
                    WildcardCase{"[]]", "]", true}, WildcardCase{"[]a]", "a", true},
                    WildcardCase{"[!]]", "]", false}, WildcardCase{"[a-]", "-", true},
                    // No closing ']': the '[' is a byte of its own.
                    WildcardCase{"[ab", "[ab", true}, WildcardCase{"[ab", "a", false},
                    WildcardCase{"\\*", "*", true}, WildcardCase{"\\*", "a", false},
                    WildcardCase{"[\\]]", "]", true}, WildcardCase{"a\\", "a\\", true},
                    // Bytes above 0x7F compare as themselves, also in ranges.
                    WildcardCase{"caf\xc3\xa9", "caf\xc3\xa9", true},
                    WildcardCase{"[\x80-\xff]", "\xe9", true}, WildcardCase{"[a-z]", "\xe9", false},
                    // Many stars do not make the time explode.
                    WildcardCase{"*a*a*a*a*a*a*a*a*b",
                                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

struct ExcludeCase {
    const char* name;
    std::vector<std::string> patterns;
    bool excluded;
};

void PrintTo(const ExcludeCase& c, std::ostream* out) {
    *out << '"' << c.name << '"';
    for (const std::string& p : c.patterns)
        *out << " --exclude=" << p;
}

class Exclude : public testing::TestWithParam<ExcludeCase> {};

// Anchored (--anchored): a pattern without '/' matches one component, one with '/' from
// the start of the name.
TEST_P(Exclude, ComponentsOrWholeNames) {
    const ExcludeCase& c = GetParam();
    std::vector<NamePattern> patterns;
    MatchRules anchored;
    anchored.anchored = true;
    for (const std::string& text : c.patterns)
        patterns.push_back({text, anchored});
    EXPECT_EQ(matches_exclude(c.name, patterns), c.excluded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Exclude,
    testing::Values(ExcludeCase{"a/b/c.o", {}, false},
                    // Without '/': any one component.
                    ExcludeCase{"a/b/c.o", {"*.o"}, true}, ExcludeCase{"a/b/c.o", {"b"}, true},
                    ExcludeCase{"a/b/c.o", {"a"}, true}, ExcludeCase{"a/b/c.o", {"c"}, false},
                    ExcludeCase{"a/bb/c", {"b"}, false}, ExcludeCase{"/abs/x", {"abs"}, true},
                    ExcludeCase{"a/b", {"x", "y", "b"}, true},
                    // With '/': the whole name, or the directory that holds it.
                    ExcludeCase{"a/b/c", {"a/b/c"}, true}, ExcludeCase{"a/b/c", {"a/b"}, true},
                    ExcludeCase{"a/b/c", {"b/c"}, false}, ExcludeCase{"a/bc", {"a/b"}, false},
                    ExcludeCase{"a/b/c.o", {"a/*.o"}, true},
                    ExcludeCase{"a/b/c.o", {"*/c.o"}, true}, ExcludeCase{"a/b", {"./a/b"}, true},
                    ExcludeCase{"/abs/x", {"/abs"}, true},
                    ExcludeCase{"/abs/x", {"abs/x"}, false}));

// The rules options choose, each against the same names. Unanchored is --exclude's default.
struct RulesCase {
    const char* name;
    const char* pattern;
    bool anchored;
    bool wildcards;
    bool ignore_case;
    bool match_slash;
    bool excluded;
};

void PrintTo(const RulesCase& c, std::ostream* out) {
    *out << '"' << c.name << "\" ~ \"" << c.pattern << '"' << (c.anchored ? " anchored" : "")
         << (c.wildcards ? "" : " no-wildcards") << (c.ignore_case ? " ignore-case" : "")
         << (c.match_slash ? "" : " no-match-slash");
}

class ExcludeRules : public testing::TestWithParam<RulesCase> {};

TEST_P(ExcludeRules, AsTheOptionsSay) {
    const RulesCase& c = GetParam();
    const MatchRules rules{c.wildcards, c.anchored, c.ignore_case, c.match_slash};
    EXPECT_EQ(matches_exclude(c.name, {NamePattern{c.pattern, rules}}), c.excluded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeRules,
    testing::Values(
        // Unanchored: from any component on, and whatever lies below what matches.
        RulesCase{"src/doc/x", "doc/*", false, true, false, true, true},
        RulesCase{"src/doc/x", "doc/*", true, true, false, true, false},
        RulesCase{"src/doc", "doc/*", false, true, false, true, false},
        RulesCase{"a/b/c", "b/c", false, true, false, true, true},
        RulesCase{"a/bb/c", "b/c", false, true, false, true, false},
        RulesCase{"src/doc/x/y", "doc", false, true, false, true, true},
        // '*' takes '/' unless told not to.
        RulesCase{"a/b/c.o", "a*.o", false, true, false, true, true},
        RulesCase{"a/b/c.o", "a*.o", false, true, false, false, false},
        RulesCase{"a/b/c.o", "a/*/c.o", false, true, false, false, true},
        RulesCase{"a/b/c.o", "a?b/c.o", false, true, false, false, false},
        // Plain names: the bytes as they are.
        RulesCase{"a/*.o", "*.o", false, false, false, true, true},
        RulesCase{"a/b.o", "*.o", false, false, false, true, false},
        // Case.
        RulesCase{"Src/README", "readme", false, true, true, true, true},
        RulesCase{"Src/README", "readme", false, true, false, true, false},
        RulesCase{"Src/README", "[r]EADME", false, true, true, true, true}));

}  // namespace
