#include "write/vcs_ignores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool any_matches(const std::vector<IgnoreRule>& rules, const std::string& name) {
    for (const IgnoreRule& rule : rules) {
        if (ignore_rule_matches(rule, name)) return true;
    }
    return false;
}

TEST(IgnoreFile, LinesOfEachKind) {
    const struct {
        IgnoreFileKind kind;
        const char* text;
        const char* name;
        bool matches;
    } cases[] = {
        {IgnoreFileKind::git, "*.o\n", "d/sub/a.o", true},
        {IgnoreFileKind::git, "build\r\n", "d/build", true},
        {IgnoreFileKind::git, "#a.o\n", "d/a.o", false},     // a comment
        {IgnoreFileKind::cvs, "#a.o\n", "d/#a.o", true},     // no comments in .cvsignore
        {IgnoreFileKind::git, "sub/x\n", "d/sub/x", false},  // the whole name
        {IgnoreFileKind::git, "d/sub/x\n", "d/sub/x", true},
        {IgnoreFileKind::git, "build/\n", "d/build", false},
        {IgnoreFileKind::bzr, "RE:^w\\.r.$\n", "d/w.re", true},
        {IgnoreFileKind::bzr, "RE:(\n", "d/(", false},  // no expression: left out
        {IgnoreFileKind::hg, "^other/d\\.\n", "other/d.tmp", true},
        {IgnoreFileKind::hg, "^other/d\\.\n", "d/other/d.tmp", false},
        {IgnoreFileKind::hg, "syntax: glob\n*.hg\n", "d/x.hg", true},
        {IgnoreFileKind::hg, "syntax: glob\nsyntax: regexp\n\\.hg$\n", "d/x.hg", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(any_matches(parse_ignore_file(c.kind, c.text), c.name), c.matches)
            << c.text << " / " << c.name;
    }
}

TEST(IgnoreScopes, RulesCoverTheirDirectoryOnly) {
    IgnoreScopes scopes;
    scopes.enter("d/sub", parse_ignore_file(IgnoreFileKind::git, "*.o\n"));
    EXPECT_TRUE(scopes.excluded("d/sub/a.o"));
    EXPECT_TRUE(scopes.excluded("d/sub/deep/a.o"));
    EXPECT_FALSE(scopes.excluded("d/subway/a.o"));
    // The walk has left d/sub for good.
    EXPECT_FALSE(scopes.excluded("d/sub/b.o"));
    scopes.enter("", parse_ignore_file(IgnoreFileKind::git, "x\n"));
    EXPECT_TRUE(scopes.excluded("./y/x"));
    scopes.clear();
    EXPECT_FALSE(scopes.excluded("./y/x"));
}

}  // namespace
