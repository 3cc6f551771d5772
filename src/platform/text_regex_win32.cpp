#include <regex>

#include "platform/text_regex.h"

struct TextRegex::Compiled {
    std::regex regex;
};

TextRegex::TextRegex() = default;
TextRegex::~TextRegex() = default;
TextRegex::TextRegex(TextRegex&&) noexcept = default;
TextRegex& TextRegex::operator=(TextRegex&&) noexcept = default;

bool TextRegex::compile(const std::string& pattern, bool extended, bool ignore_case,
                        std::string* error) {
    auto flags = extended ? std::regex::extended : std::regex::basic;
    if (ignore_case) flags |= std::regex::icase;
    try {
        compiled_ = std::make_unique<Compiled>(Compiled{std::regex(pattern, flags)});
    } catch (const std::regex_error& e) {
        *error = e.what();
        return false;
    }
    return true;
}

bool TextRegex::search(const std::string& text, std::size_t from, Span groups[GROUPS]) const {
    std::smatch found;
    auto flags = std::regex_constants::match_default;
    if (from > 0)
        flags |= std::regex_constants::match_not_bol | std::regex_constants::match_prev_avail;
    const auto begin = text.begin() + static_cast<std::ptrdiff_t>(from);
    if (!std::regex_search(begin, text.end(), found, compiled_->regex, flags)) return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(GROUPS); ++i) {
        const bool matched = i < found.size() && found[i].matched;
        groups[i].start = matched ? static_cast<long>(found[i].first - text.begin()) : -1;
        groups[i].end = matched ? static_cast<long>(found[i].second - text.begin()) : -1;
    }
    return true;
}
