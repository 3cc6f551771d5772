// chmod's mode changes ("go-w", "u+rwX,o=r", "0644"), as --mode applies them to stored
// modes. Pure code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One clause of a change: who, the operator, and what.
struct ModeClause {
    uint32_t who = 0;        // bits the clause may touch (07777 for "a"; 0: none given)
    char op = '=';           // '+', '-' or '='
    uint32_t bits = 0;       // r, w, x, s, t as bits of all classes
    bool cond_exec = false;  // X: execute where a directory or some execute bit
    char copy = 0;           // 'u', 'g' or 'o': the bits of that class instead
};

/// A parsed --mode value.
class ModeChange {
   public:
    /// Parses `text`: an octal number, or comma-separated symbolic clauses. False when it is
    /// neither.
    bool parse(const std::string& text);

    /// `mode` (permission bits and set-id, sticky bits) changed; `directory` for X, `umask`
    /// for the clauses that name nobody (as chmod applies them).
    uint32_t apply(uint32_t mode, bool directory, uint32_t umask) const;

   private:
    std::vector<ModeClause> clauses_;
    bool octal_ = false;
    uint32_t octal_mode_ = 0;
};
