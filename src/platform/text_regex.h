// Regular expressions of the system's C library (POSIX basic or extended), for the name
// transforms. Windows' runtime has none: there the standard library's POSIX grammars stand in.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

/// One compiled expression. Move-only.
class TextRegex {
   public:
    static constexpr int GROUPS = 10;  // the whole match and \1 .. \9

    /// Where a group matched: [start, end) in the text searched; start < 0 when it did not.
    struct Span {
        long start = -1;
        long end = -1;
    };

    TextRegex();
    ~TextRegex();
    TextRegex(TextRegex&&) noexcept;
    TextRegex& operator=(TextRegex&&) noexcept;

    /// Compiles `pattern` (basic, or extended with `extended`; case-blind with `ignore_case`).
    /// Returns false with the library's words in `error` when it is no expression.
    bool compile(const std::string& pattern, bool extended, bool ignore_case, std::string* error);

    /// Searches `text` from `from` on; at a `from` past 0 the start is not a line's beginning.
    /// Returns true and fills `groups` (offsets in `text`) when it matches.
    bool search(const std::string& text, std::size_t from, Span groups[GROUPS]) const;

   private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};
