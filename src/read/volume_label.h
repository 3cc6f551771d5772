// Volume labels: the 'V' entry that GNU tar writes first with -V, and its check on reading.
#pragma once

#include <string>

#include "common/entry.h"
#include "common/messages.h"

/// Checks that an archive begins with a volume label that matches a -V pattern (wildcards as
/// for member operands, matched against the whole label).
class LabelCheck {
   public:
    /// `pattern`: the -V text; nothing is checked when `wanted` is false.
    LabelCheck(bool wanted, std::string pattern) : wanted_(wanted), pattern_(std::move(pattern)) {}

    /// Takes each entry in order; ends the run at the first when it is no label
    /// ("Archive not labeled to match") or one that does not match ("Volume ... does not
    /// match ...").
    void check(const Entry& entry, Messages& messages);

    /// Called at the archive's end: an archive without entries is not labeled either.
    void finish(Messages& messages);

   private:
    bool wanted_;
    std::string pattern_;
    bool checked_ = false;
};

/// Whether `entry` is a volume label.
bool is_volume_label(const Entry& entry);

/// Whether `entry` is the rest of a file begun on another volume (read without 'M').
bool is_continuation(const Entry& entry);
