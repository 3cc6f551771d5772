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

namespace {

// "512B", "10KiB", "9.8MiB": one decimal below ten units.
std::string human_size(double value) {
    static constexpr const char* UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
        value /= 1024;
        ++unit;
    }
    const auto tenths = static_cast<uint64_t>(value * 10 + 0.5);
    std::string text = std::to_string(tenths / 10);
    if (tenths < 100 && unit > 0 && tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    } else if (tenths >= 100) {
        text = std::to_string(static_cast<uint64_t>(value + 0.5));
    }
    return text + UNITS[unit];
}

}  // namespace

std::string totals_text(uint64_t bytes, uint64_t elapsed_ms) {
    const double seconds = static_cast<double>(elapsed_ms > 0 ? elapsed_ms : 1) / 1000.0;
    return std::to_string(bytes) + " (" + human_size(static_cast<double>(bytes)) + ", " +
           human_size(static_cast<double>(bytes) / seconds) + "/s)";
}
