// Names as a terminal and a script can take them: the bytes a terminal would act on, and
// those that would split a line, written as backslash escapes.
#pragma once

#include <cstddef>
#include <string>

/// How names are written in listings and messages (--quoting-style).
enum class QuotingStyle {
    literal,  // the bytes as they are
    escape,   // GNU tar's default: \a \b \f \n \r \t \v, \\ and \ooo for other controls
    c,        // escape, inside double quotes, with \" for a quote
    shell,    // inside single quotes where a shell would need them
};

/// Appends the `count` bytes of `name` to `out` in `style`. With `utf8`, valid UTF-8
/// sequences of printable characters stay as they are; otherwise every byte above 0x7E is
/// escaped.
void append_quoted(std::string* out, const char* name, std::size_t count, QuotingStyle style,
                   bool utf8);

/// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) is a UTF-8 one.
bool locale_is_utf8();
