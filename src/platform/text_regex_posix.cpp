#include <regex.h>

#include "platform/text_regex.h"

struct TextRegex::Compiled {
    regex_t regex;
    bool made = false;  // regcomp() succeeded: there is something for regfree() to free
    ~Compiled() {
        if (made) regfree(&regex);
    }
};

TextRegex::TextRegex() = default;
TextRegex::~TextRegex() = default;
TextRegex::TextRegex(TextRegex&&) noexcept = default;
TextRegex& TextRegex::operator=(TextRegex&&) noexcept = default;

bool TextRegex::compile(const std::string& pattern, bool extended, bool ignore_case,
                        std::string* error) {
    auto compiled = std::make_unique<Compiled>();
    const int flags = (extended ? REG_EXTENDED : 0) | (ignore_case ? REG_ICASE : 0);
    const int rc = regcomp(&compiled->regex, pattern.c_str(), flags);
    if (rc != 0) {
        char text[256];
        (void)regerror(rc, &compiled->regex, text, sizeof text);
        *error = text;
        return false;
    }
    compiled->made = true;
    compiled_ = std::move(compiled);
    return true;
}

bool TextRegex::search(const std::string& text, std::size_t from, Span groups[GROUPS]) const {
    regmatch_t found[GROUPS];
    const int flags = from > 0 ? REG_NOTBOL : 0;
    if (regexec(&compiled_->regex, text.c_str() + from, GROUPS, found, flags) != 0) return false;
    for (int i = 0; i < GROUPS; ++i) {
        groups[i].start = found[i].rm_so < 0 ? -1 : static_cast<long>(from) + found[i].rm_so;
        groups[i].end = found[i].rm_so < 0 ? -1 : static_cast<long>(from) + found[i].rm_eo;
    }
    return true;
}
