#include "common/shell_words.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

bool split_shell_words(const std::string& text, std::vector<std::string>* words) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        std::string word;
        // Each pass takes at least one byte, so the word ends with the text.
        while (i < n && !is_blank(text[i])) {
            const char c = text[i++];
            if (c == '\'') {
                const std::size_t close = text.find('\'', i);
                if (close == std::string::npos) return false;
                word.append(text, i, close - i);
                i = close + 1;
            } else if (c == '"') {
                for (;;) {
                    if (i >= n) return false;
                    const char d = text[i++];
                    if (d == '"') break;
                    if (d == '\\' && i < n &&
                        (text[i] == '$' || text[i] == '`' || text[i] == '"' || text[i] == '\\' ||
                         text[i] == '\n')) {
                        if (text[i] != '\n') word += text[i];
                        ++i;
                        continue;
                    }
                    word += d;
                }
            } else if (c == '\\') {
                if (i >= n) return false;
                if (text[i] != '\n') word += text[i];
                ++i;
            } else {
                word += c;
            }
        }
        words->push_back(std::move(word));
    }
    return true;
}
