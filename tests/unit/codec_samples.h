// Inputs for the codec tests: text that compresses as archives do, and bytes that do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// `size` bytes of words and numbers in lines, the same for the same `seed`.
inline std::string sample_text(std::size_t size, uint32_t seed = 1) {
    static constexpr const char* WORDS[] = {
        "archive", "header",    "block", "#include", "struct", "return", "const", "unsigned",
        "static",  "namespace", "int",   "char",     "void",   "size",   "(",     ");",
        "{",       "}",         "=",     "*",        "->",     "if",     "else",  "while"};
    constexpr std::size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
    std::string out;
    out.reserve(size + 16);
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        const uint32_t pick = state >> 8;
        if (pick % 11 == 0) {
            out += std::to_string(pick % 100000);
        } else {
            out += WORDS[pick % WORD_COUNT];
        }
        out += pick % 7 == 0 ? '\n' : ' ';
    }
    out.resize(size);
    return out;
}

/// `size` bytes that do not compress, the same for the same `seed`.
inline std::string sample_noise(std::size_t size, uint32_t seed = 1) {
    std::string out(size, '\0');
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 7;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 24);
    }
    return out;
}
