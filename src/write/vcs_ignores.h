// --exclude-vcs-ignores: what the ignore files of version control systems (.gitignore,
// .cvsignore, .bzrignore, .hgignore) in the directories walked list, left out beneath them,
// the patterns taken as GNU tar takes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/text_regex.h"

/// The ignore files looked for in each directory, and how their lines read.
enum class IgnoreFileKind { cvs, git, bzr, hg };

struct IgnoreFileName {
    const char* name;
    IgnoreFileKind kind;
};
inline constexpr IgnoreFileName IGNORE_FILES[] = {
    {".cvsignore", IgnoreFileKind::cvs},
    {".gitignore", IgnoreFileKind::git},
    {".bzrignore", IgnoreFileKind::bzr},
    {".hgignore", IgnoreFileKind::hg},
};

/// One pattern of an ignore file.
struct IgnoreRule {
    std::string pattern;
    bool has_slash = false;            // matched against the whole name, else its tails
    std::shared_ptr<TextRegex> regex;  // a regular expression (bzr "RE:", hg); else a wildcard
};

/// The patterns of the ignore file of `kind` whose text is `text`: one a line, empty lines
/// none; '#' opens a comment line except in .cvsignore; .bzrignore lines that begin with
/// "RE:" are regular expressions, .hgignore lines are unless "syntax: glob" came before (and
/// "syntax: regexp" again); a regular expression that does not compile is left out.
std::vector<IgnoreRule> parse_ignore_file(IgnoreFileKind kind, const std::string& text);

/// Whether `rule` matches the archived name `name` (without a leading "./"): a pattern with
/// a '/' the whole name, one without any of its tails that begin a component (so a plain
/// wildcard matches the last name). Wildcards as --exclude takes them ('*' crosses '/');
/// regular expressions search.
bool ignore_rule_matches(const IgnoreRule& rule, const std::string& name);

/// The rules in force during a walk: each directory's, for the names beneath it.
class IgnoreScopes {
   public:
    /// The directory archived as `directory` holds `rules`; they cover the names below it
    /// from now on (`directory` empty: every name, as below the working directory).
    void enter(const std::string& directory, std::vector<IgnoreRule> rules);
    /// Whether a rule of a directory above `name` matches it. The walk goes depth first:
    /// the directories that `name` is not beneath are left for good.
    bool excluded(const std::string& name);
    /// Forgets every directory (a new operand).
    void clear() { scopes_.clear(); }

   private:
    // Leaves the directories that `name` is not beneath.
    void leave_unless_beneath(const std::string& name);

    struct Scope {
        std::string prefix;  // the directory's name and '/', or "" for every name
        std::vector<IgnoreRule> rules;
    };
    std::vector<Scope> scopes_;
};
