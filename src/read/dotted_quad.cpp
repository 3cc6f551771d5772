#include "read/dotted_quad.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// strtoul with the 32-bit unsigned long of the platform the numbers were meant for: a
// magnitude above 32 bits gives 0xFFFFFFFF, a minus sign negates modulo 2^32.
uint32_t text_to_u32(const char* text, char** stop) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)) != 0)
        ++p;
    const bool negative = *p == '-';
    errno = 0;
    const unsigned long long value = std::strtoull(text, stop, 0);
    if (errno == ERANGE) return 0xFFFFFFFFu;
    const unsigned long long magnitude = negative ? 0 - value : value;
    if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

}  // namespace

int parse_dotted_quad(const char* text, uint32_t* address) {
    uint32_t bits = 0;
    int shift = 24;
    const char* position = text;
    // Each pass moves past one '.', so the passes end with the text.
    for (;;) {
        char* stop = nullptr;
        const uint32_t value = text_to_u32(position, &stop);
        if (*stop == '\0') {
            bits |= value;
            *address = platform_htonl(bits);
            return 1;
        }
        if (*stop != '.' || value > 255) return 0;
        bits |= value << shift;
        if (shift > 0) shift -= 8;
        position = stop + 1;
    }
}
