// Name transforms: sed's s/REGEX/REPLACEMENT/FLAGS expressions (--transform) and bsdtar's
// -s /OLD/NEW/FLAGS rules, applied to entries' names and link targets.
#pragma once

#include <string>
#include <vector>

#include "platform/text_regex.h"

/// What kind of name a transform is asked to change.
enum class NameScope : unsigned {
    regular = 1,    // an entry's own name
    symlink = 2,    // a symbolic link's target
    hard_link = 4,  // a hard link's target
};

/// One substitution.
struct NameSubstitution {
    TextRegex regex;
    std::string replacement;  // as written, escapes and all
    bool global = false;      // g: every match (from the `occurrence`th on)
    int occurrence = 0;       // a number flag: only that match (with g: it and later ones)
    unsigned scopes = 7;      // NameScope bits it applies to
    bool print = false;       // bsdtar's p: say every change on standard error
    bool bsd_tilde = false;   // bsdtar's rules: '~' is the match, '&' is itself
};

/// The transforms of a run, in the order given.
class NameTransforms {
   public:
    /// Adds the ';'-separated list of sed expressions `text` (--transform). Returns false
    /// with a reason in `error` when it is no such list.
    bool add_sed(const std::string& text, std::string* error);

    /// Adds bsdtar's rule `text` (-s). Returns false with a reason in `error`.
    bool add_bsd(const std::string& text, std::string* error);

    /// Whether there is any transform.
    bool empty() const { return sed_.empty() && bsd_.empty(); }

    /// Transforms `name` of kind `scope`: every sed expression in turn, then the first bsdtar
    /// rule that matches. Returns whether anything changed it. `printed`: the changes that the
    /// p rules asked to be shown, "OLD >> NEW", or nothing.
    bool apply(std::string* name, NameScope scope, std::string* printed = nullptr) const;

   private:
    std::vector<NameSubstitution> sed_;
    std::vector<NameSubstitution> bsd_;
};

/// `text` with substitution `rule` made; returns false when the expression did not match.
bool substitute(const NameSubstitution& rule, const std::string& text, std::string* out);
