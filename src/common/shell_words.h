// Splitting a text into words as a POSIX shell does (no expansions): for TAR_OPTIONS and
// the program of -I.
#pragma once

#include <string>
#include <vector>

/// Appends the words of `text` to `words`: blanks separate them, '...' keeps every byte,
/// "..." keeps every byte but a backslash before $ ` " \ or a line feed, and a backslash
/// outside quotes keeps the byte after it. Returns false, with `words` as far as it came,
/// when a quote is not closed or a backslash ends the text.
bool split_shell_words(const std::string& text, std::vector<std::string>* words);
