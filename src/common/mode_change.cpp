#include "common/mode_change.h"

namespace {

constexpr uint32_t USER = 04700;
constexpr uint32_t GROUP = 02070;
constexpr uint32_t OTHER = 01007;
constexpr uint32_t ALL = 07777;

// The bits of class `c` ('u', 'g', 'o') of `mode`, copied to every class.
uint32_t class_bits(uint32_t mode, char c) {
    const uint32_t rwx = c == 'u' ? (mode >> 6) & 7 : c == 'g' ? (mode >> 3) & 7 : mode & 7;
    return rwx * 0111;
}

}  // namespace

bool ModeChange::parse(const std::string& text) {
    clauses_.clear();
    octal_ = false;
    if (text.empty()) return false;
    if (text[0] >= '0' && text[0] <= '7') {
        uint32_t n = 0;
        for (const char c : text) {
            if (c < '0' || c > '7') return false;
            n = n * 8 + static_cast<uint32_t>(c - '0');
            if (n > ALL) return false;
        }
        octal_ = true;
        octal_mode_ = n;
        return true;
    }
    std::size_t i = 0;
    for (;;) {
        uint32_t who = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == 'u') {
                who |= USER;
            } else if (c == 'g') {
                who |= GROUP;
            } else if (c == 'o') {
                who |= OTHER;
            } else if (c == 'a') {
                who |= ALL;
            } else {
                break;
            }
        }
        // At least one operator, each with its permissions.
        if (i == text.size() || (text[i] != '+' && text[i] != '-' && text[i] != '=')) {
            return false;
        }
        while (i < text.size() && (text[i] == '+' || text[i] == '-' || text[i] == '=')) {
            ModeClause clause;
            clause.who = who;
            clause.op = text[i++];
            if (i < text.size() && (text[i] == 'u' || text[i] == 'g' || text[i] == 'o')) {
                clause.copy = text[i++];
            } else {
                for (; i < text.size(); ++i) {
                    const char c = text[i];
                    if (c == 'r') {
                        clause.bits |= 0444;
                    } else if (c == 'w') {
                        clause.bits |= 0222;
                    } else if (c == 'x') {
                        clause.bits |= 0111;
                    } else if (c == 'X') {
                        clause.cond_exec = true;
                    } else if (c == 's') {
                        clause.bits |= 06000;
                    } else if (c == 't') {
                        clause.bits |= 01000;
                    } else {
                        break;
                    }
                }
            }
            clauses_.push_back(clause);
        }
        if (i == text.size()) return true;
        if (text[i] != ',') return false;
        ++i;
    }
}

uint32_t ModeChange::apply(uint32_t mode, bool directory, uint32_t umask) const {
    if (octal_) return octal_mode_;
    mode &= ALL;
    for (const ModeClause& clause : clauses_) {
        // Naming nobody is naming everybody, less the umask (and never 's' for others).
        const uint32_t who = clause.who != 0 ? clause.who : ALL & ~umask;
        uint32_t bits = clause.copy != 0 ? class_bits(mode, clause.copy) : clause.bits;
        if (clause.cond_exec && (directory || (mode & 0111) != 0)) bits |= 0111;
        bits &= who;
        switch (clause.op) {
            case '+':
                mode |= bits;
                break;
            case '-':
                mode &= ~bits;
                break;
            default:
                // '=' clears what the clause names (its classes; set-id bits stay on a
                // directory, as chmod keeps them) and sets its bits.
                mode &= ~((clause.who != 0 ? clause.who : ALL) & (directory ? 01777 : ALL));
                mode |= bits;
                break;
        }
    }
    return mode;
}
