#include "common/name_transform.h"

#include <cctype>
#include <cstddef>

namespace {

// Case changes that the replacement asks for: \U and \L until \E, \u and \l once.
struct CaseState {
    char lasting = 0;  // 'U', 'L' or 0
    char once = 0;     // 'u', 'l' or 0

    void append(std::string* out, const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (once != 0) {
                c = static_cast<unsigned char>(once == 'u' ? std::toupper(c) : std::tolower(c));
                once = 0;
            } else if (lasting == 'U') {
                c = static_cast<unsigned char>(std::toupper(c));
            } else if (lasting == 'L') {
                c = static_cast<unsigned char>(std::tolower(c));
            }
            out->push_back(static_cast<char>(c));
        }
    }
};

// Appends the replacement of one match to `out`.
void append_replacement(const NameSubstitution& rule, const std::string& text,
                        const TextRegex::Span* groups, std::string* out) {
    const std::string& r = rule.replacement;
    const char match_char = rule.bsd_tilde ? '~' : '&';
    CaseState state;
    auto group = [&](int n) {
        if (groups[n].start < 0) return;
        state.append(out, text.data() + groups[n].start,
                     static_cast<std::size_t>(groups[n].end - groups[n].start));
    };
    for (std::size_t i = 0; i < r.size(); ++i) {
        const char c = r[i];
        if (c == match_char) {
            group(0);
            continue;
        }
        if (c != '\\' || i + 1 == r.size()) {
            state.append(out, &c, 1);
            continue;
        }
        const char e = r[++i];
        if (e >= '0' && e <= '9') {
            group(e - '0');
        } else if (!rule.bsd_tilde && (e == 'U' || e == 'L')) {
            state.lasting = e;
            state.once = 0;
        } else if (!rule.bsd_tilde && (e == 'u' || e == 'l')) {
            state.once = e;
        } else if (!rule.bsd_tilde && e == 'E') {
            state.lasting = 0;
            state.once = 0;
        } else if (e == 'n') {
            state.append(out, "\n", 1);
        } else {
            state.append(out, &e, 1);
        }
    }
}

// The text of `s` from `*at` up to the next unescaped `delimiter`, moving *at past it; the
// escaped delimiter loses its backslash, other escapes stay. False when none ends it.
bool delimited(const std::string& s, std::size_t* at, char delimiter, std::string* out) {
    out->clear();
    for (std::size_t i = *at; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            if (s[i + 1] != delimiter) out->push_back('\\');
            out->push_back(s[++i]);
            continue;
        }
        if (s[i] == delimiter) {
            *at = i + 1;
            return true;
        }
        out->push_back(s[i]);
    }
    return false;
}

// Takes a scope letter: lower case applies the rule to that kind of name, upper case not.
bool scope_flag(char c, unsigned* scopes) {
    unsigned bit = 0;
    switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'r':
            bit = static_cast<unsigned>(NameScope::regular);
            break;
        case 's':
            bit = static_cast<unsigned>(NameScope::symlink);
            break;
        case 'h':
            bit = static_cast<unsigned>(NameScope::hard_link);
            break;
        default:
            return false;
    }
    if (std::isupper(static_cast<unsigned char>(c))) {
        *scopes &= ~bit;
    } else {
        *scopes |= bit;
    }
    return true;
}

// Parses one expression "sDREGEXDREPLDFLAGS" of `text` from `*at` (after blanks), up to a
// ';' or the end. `bsd`: bsdtar's form (no 's', its flags).
bool parse_rule(const std::string& text, std::size_t* at, bool bsd, NameSubstitution* rule,
                std::string* error) {
    std::size_t i = *at;
    if (!bsd) {
        if (i >= text.size() || text[i] != 's') {
            *error = "expressions must begin with 's'";
            return false;
        }
        ++i;
    }
    if (i >= text.size()) {
        *error = "missing delimiter";
        return false;
    }
    const char delimiter = text[i++];
    if (delimiter == '\\' || delimiter == '\n' || (!bsd && delimiter == ';')) {
        *error = "invalid delimiter";
        return false;
    }
    std::string pattern;
    if (!delimited(text, &i, delimiter, &pattern) ||
        !delimited(text, &i, delimiter, &rule->replacement)) {
        *error = "unterminated expression";
        return false;
    }
    bool extended = false;
    bool ignore_case = false;
    rule->bsd_tilde = bsd;
    for (; i < text.size() && !(!bsd && text[i] == ';'); ++i) {
        const char c = text[i];
        if (c == 'g') {
            rule->global = true;
        } else if (c == 'i') {
            ignore_case = true;
        } else if (c == 'x' && !bsd) {
            extended = true;
        } else if (c == 'p' && bsd) {
            rule->print = true;
        } else if (c >= '0' && c <= '9' && !bsd) {
            int n = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                n = n * 10 + (text[i] - '0');
                if (n > 100000) break;
            }
            --i;
            if (n == 0 || n > 100000) {
                *error = "invalid occurrence number";
                return false;
            }
            rule->occurrence = n;
        } else if (!scope_flag(c, &rule->scopes)) {
            *error = std::string("unknown flag '") + c + "'";
            return false;
        }
    }
    if (!rule->regex.compile(pattern, extended, ignore_case, error)) return false;
    *at = i;
    return true;
}

}  // namespace

bool substitute(const NameSubstitution& rule, const std::string& text, std::string* out) {
    out->clear();
    TextRegex::Span groups[TextRegex::GROUPS];
    std::size_t at = 0;  // where the search goes on
    long last_end = -1;  // where the last match ended
    int count = 0;
    bool replaced = false;
    while (at <= text.size() && rule.regex.search(text, at, groups)) {
        const auto start = static_cast<std::size_t>(groups[0].start);
        const auto end = static_cast<std::size_t>(groups[0].end);
        out->append(text, at, start - at);
        if (start == end && groups[0].start == last_end) {
            // No empty match right after a match, as sed has it: the next character is kept.
            if (start < text.size()) out->push_back(text[start]);
            at = start + 1;
            continue;
        }
        ++count;
        const bool wanted = rule.occurrence == 0 ? (rule.global || count == 1)
                                                 : (count == rule.occurrence ||
                                                    (rule.global && count > rule.occurrence));
        if (wanted) {
            append_replacement(rule, text, groups, out);
            replaced = true;
        } else {
            out->append(text, start, end - start);
        }
        last_end = groups[0].end;
        if (start == end) {
            if (start < text.size()) out->push_back(text[start]);
            at = start + 1;
        } else {
            at = end;
        }
        const bool more = rule.global || (rule.occurrence != 0 && count < rule.occurrence);
        if (!more) break;
    }
    if (at < text.size()) out->append(text, at, std::string::npos);
    return replaced;
}

bool NameTransforms::add_sed(const std::string& text, std::string* error) {
    std::size_t at = 0;
    do {
        while (at < text.size() &&
               (text[at] == ';' || std::isspace(static_cast<unsigned char>(text[at]))))
            ++at;
        if (at == text.size()) break;
        NameSubstitution rule;
        if (!parse_rule(text, &at, false, &rule, error)) return false;
        sed_.push_back(std::move(rule));
    } while (at < text.size());
    return true;
}

bool NameTransforms::add_bsd(const std::string& text, std::string* error) {
    std::size_t at = 0;
    NameSubstitution rule;
    if (!parse_rule(text, &at, true, &rule, error)) return false;
    bsd_.push_back(std::move(rule));
    return true;
}

bool NameTransforms::apply(std::string* name, NameScope scope, std::string* printed) const {
    const auto bit = static_cast<unsigned>(scope);
    const std::string before = *name;
    std::string out;
    for (const NameSubstitution& rule : sed_) {
        if ((rule.scopes & bit) == 0) continue;
        if (substitute(rule, *name, &out)) name->swap(out);
    }
    for (const NameSubstitution& rule : bsd_) {
        if ((rule.scopes & bit) == 0) continue;
        if (!substitute(rule, *name, &out)) continue;
        if (rule.print && printed != nullptr) *printed = *name + " >> " + out;
        name->swap(out);
        break;
    }
    return *name != before;
}
