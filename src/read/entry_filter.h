// Which entries of an archive a read run takes: member operands, --exclude patterns and
// --strip-components.
#pragma once

#include <string>
#include <vector>

#include "common/entry.h"
#include "common/messages.h"
#include "common/name_pattern.h"

/// Decides for each entry whether it is listed or extracted, and under which name. Names are
/// compared after the rules of extraction: leading "/" and "./" dropped, a trailing "/"
/// ignored.
class EntryFilter {
   public:
    /// `occurrence` > 0: a member takes only its Nth matching entry.
    EntryFilter(const std::vector<NamePattern>& members, const std::vector<NamePattern>& excludes,
                int strip_components, int occurrence = 0);

    /// Whether `entry` is taken; when it is, drops the stripped components from its name and
    /// from a hard link's target. An entry that a member operand selects counts for it.
    bool take(Entry* entry);

    /// Whether every entry is taken as it is (no operand, pattern or stripping).
    bool takes_everything() const {
        return members_.empty() && excludes_.empty() && strip_components_ == 0;
    }

    /// Whether a member operand names `name` (normalized) or a directory above it: the
    /// entries take() may take, whatever --occurrence and the exclusions leave out.
    bool may_take(const std::string& name) const;

    /// Reports every member operand that selected nothing ("NAME: Not found in archive") and
    /// makes the run fail for it.
    void report_unmatched(Messages& messages) const;

   private:
    struct Member {
        std::string text;     // as given
        NamePattern pattern;  // normalized
        bool matched = false;
        int hits = 0;  // entries matched so far
    };

    bool selected(const std::string& name);

    std::vector<Member> members_;
    const std::vector<NamePattern>& excludes_;
    int strip_components_;
    int occurrence_;
};

/// `name` after the rules of extraction: leading "/" (and on Windows drive prefixes) and
/// "./" components dropped, trailing "/" removed.
std::string normalized_name(const std::string& name);

/// `name` without its first `count` components; empty when nothing is left.
std::string strip_components(const std::string& name, int count);
