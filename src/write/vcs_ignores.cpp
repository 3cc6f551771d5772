#include "write/vcs_ignores.h"

#include "common/name_pattern.h"

namespace {

std::shared_ptr<TextRegex> compiled(const std::string& pattern) {
    auto regex = std::make_shared<TextRegex>();
    std::string error;
    if (!regex->compile(pattern, true, false, &error)) return nullptr;
    return regex;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool one_matches(const IgnoreRule& rule, const std::string& text) {
    if (rule.regex == nullptr) return wildcard_match(rule.pattern.c_str(), text.c_str());
    TextRegex::Span groups[TextRegex::GROUPS];
    return rule.regex->search(text, 0, groups);
}

}  // namespace

std::vector<IgnoreRule> parse_ignore_file(IgnoreFileKind kind, const std::string& text) {
    std::vector<IgnoreRule> rules;
    bool regex_lines = kind == IgnoreFileKind::hg;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (kind != IgnoreFileKind::cvs && line[0] == '#') continue;
        bool regex = regex_lines;
        if (kind == IgnoreFileKind::hg && starts_with(line, "syntax:")) {
            std::string syntax = line.substr(7);
            syntax.erase(0, syntax.find_first_not_of(" \t"));
            if (syntax == "glob") regex_lines = false;
            if (syntax == "regexp" || syntax == "re") regex_lines = true;
            continue;
        }
        if (kind == IgnoreFileKind::bzr && starts_with(line, "RE:")) {
            line.erase(0, 3);
            regex = true;
        }
        IgnoreRule rule;
        rule.has_slash = line.find('/') != std::string::npos;
        if (regex) {
            rule.regex = compiled(line);
            if (rule.regex == nullptr) continue;
        }
        rule.pattern = std::move(line);
        rules.push_back(std::move(rule));
    }
    return rules;
}

bool ignore_rule_matches(const IgnoreRule& rule, const std::string& name) {
    if (rule.has_slash) return one_matches(rule, name);
    for (std::size_t from = 0; from < name.size();) {
        if (one_matches(rule, from == 0 ? name : name.substr(from))) return true;
        const std::size_t slash = name.find('/', from);
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return false;
}

void IgnoreScopes::enter(const std::string& directory, std::vector<IgnoreRule> rules) {
    if (rules.empty()) return;
    std::string prefix = directory;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (!prefix.empty()) prefix.push_back('/');
    leave_unless_beneath(prefix + ".");
    scopes_.push_back({std::move(prefix), std::move(rules)});
}

void IgnoreScopes::leave_unless_beneath(const std::string& name) {
    while (!scopes_.empty() &&
           name.compare(0, scopes_.back().prefix.size(), scopes_.back().prefix) != 0) {
        scopes_.pop_back();
    }
}

bool IgnoreScopes::excluded(const std::string& name) {
    leave_unless_beneath(name);
    // Names are matched as GNU tar matches them: without a leading "./".
    const std::string bare = starts_with(name, "./") ? name.substr(2) : name;
    for (const Scope& scope : scopes_) {
        for (const IgnoreRule& rule : scope.rules) {
            if (ignore_rule_matches(rule, bare)) return true;
        }
    }
    return false;
}
