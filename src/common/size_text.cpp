/*
 * Picks the largest unit that divides the count exactly, then writes number and unit, cut to fit
 * the buffer.
 */
#include "common/size_text.h"

void size_text(uint64_t bytes, char* text, std::size_t size) {
    constexpr uint64_t KIB = 1024;
    constexpr uint64_t MIB = 1024 * KIB;
    const char* unit = " bytes";
    uint64_t count = bytes;
    if (bytes != 0 && bytes % MIB == 0) {
        unit = " MiB";
        count = bytes / MIB;
    } else if (bytes != 0 && bytes % KIB == 0) {
        unit = " KiB";
        count = bytes / KIB;
    }
    char digits[24];
    std::size_t n = 0;
    // Digits come out last first; the loop runs once even for 0, giving "0".
    do {
        digits[n++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count > 0);
    std::size_t at = 0;
    // Stopping at size - 1 leaves room for the NUL.
    while (n > 0 && at + 1 < size)
        text[at++] = digits[--n];
    for (const char* u = unit; *u != '\0' && at + 1 < size; ++u)
        text[at++] = *u;
    if (size > 0) text[at] = '\0';
}
