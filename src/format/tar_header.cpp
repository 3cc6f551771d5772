#include "format/tar_header.h"

#include <cstring>
#include <limits>

uint64_t round_up_to_block(int64_t count) {
    if (count <= 0) return 0;
    uint64_t n = static_cast<uint64_t>(count);
    return (n + (BLOCK_SIZE - 1)) & ~static_cast<uint64_t>(BLOCK_SIZE - 1);
}

namespace {

bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}

// The white space that the runtime's text-to-number conversion skips.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr uint64_t SATURATED = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

int64_t decode_base256(const unsigned char* field, std::size_t width) {
    const bool negative = (field[0] & 0x40) != 0;
    // Bits of the first byte below the marker bit belong to the value.
    uint64_t value = field[0] & 0x3F;
    if (negative) value |= ~static_cast<uint64_t>(0x3F);  // sign-extend
    for (std::size_t i = 1; i < width; ++i) {
        const uint64_t top = value >> 56;
        if (!negative && top != 0) return std::numeric_limits<int64_t>::max();
        if (negative && top != 0xFF) return std::numeric_limits<int64_t>::min();
        value = (value << 8) | field[i];
    }
    if (!negative && value > SATURATED) return std::numeric_limits<int64_t>::max();
    if (negative && value <= SATURATED) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace

int64_t decode_number(const char* field, std::size_t width) {
    if (width == 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    if ((bytes[0] & 0x80) != 0) return decode_base256(bytes, width);
    std::size_t i = 0;
    while (i < width && is_space(field[i]))
        ++i;
    uint64_t value = 0;
    for (; i < width && is_octal_digit(field[i]); ++i) {
        if (value > (SATURATED >> 3)) return std::numeric_limits<int64_t>::max();
        value = (value << 3) | static_cast<uint64_t>(field[i] - '0');
    }
    return static_cast<int64_t>(value);
}

bool mode_is_plausible(const char* mode) {
    bool digit_seen = false;
    int i = 0;
    for (; i < 7; ++i) {
        if (is_octal_digit(mode[i])) {
            digit_seen = true;
        } else if (mode[i] != ' ') {
            break;
        }
    }
    if (i == 7) return true;
    // Octal digits followed by NUL bytes up to the seventh byte, as some writers leave it.
    if (mode[i] != '\0' || !digit_seen) return false;
    for (; i < 7; ++i) {
        if (mode[i] != '\0') return false;
    }
    return true;
}

bool checksum_matches(const TarHeader* header) {
    // A field without a digit holds no checksum, even where its bytes sum to what an empty
    // field decodes to (a compressed stream's first block can).
    std::size_t first = 0;
    while (first < sizeof header->chksum && is_space(header->chksum[first]))
        ++first;
    if (first == sizeof header->chksum || !is_octal_digit(header->chksum[first])) return false;
    const int64_t stored = decode_number(header->chksum, sizeof header->chksum);
    if (stored == header_checksum(header)) return true;
    // Old writers summed the bytes as signed values.
    const auto* bytes = reinterpret_cast<const signed char*>(header);
    int64_t sum = 0;
    for (int i = 0; i < BLOCK_SIZE; ++i)
        sum += bytes[i];
    for (std::size_t i = 0; i < sizeof header->chksum; ++i) {
        sum -= static_cast<signed char>(header->chksum[i]);
        sum += ' ';
    }
    return stored == sum;
}

bool magic_is_ustar(const TarHeader* header) {
    return std::memcmp(header->magic, "ustar", 5) == 0;
}

bool magic_is_posix(const TarHeader* header) {
    return std::memcmp(header->magic, "ustar", 6) == 0;
}

bool encode_octal(char* field, std::size_t digits, uint64_t value) {
    if (digits < 22 && (value >> (3 * digits)) != 0) return false;
    for (std::size_t i = digits; i > 0; --i) {
        field[i - 1] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
    field[digits] = '\0';
    return true;
}

void encode_number(char* field, std::size_t width, int64_t value) {
    if (value >= 0 && encode_octal(field, width - 1, static_cast<uint64_t>(value))) return;
    // Base-256: two's complement, big-endian, in the whole field, with the marker byte first.
    auto bits = static_cast<uint64_t>(value);
    for (std::size_t i = width; i > 1; --i) {
        field[i - 1] = static_cast<char>(bits & 0xFF);
        bits = value < 0 ? (bits >> 8) | (static_cast<uint64_t>(0xFF) << 56) : bits >> 8;
    }
    field[0] = static_cast<char>(value < 0 ? 0xFF : 0x80);
}

void encode_octal_minimal(char* field, std::size_t width, uint64_t value) {
    std::size_t digits = 1;
    while (digits < 22 && (value >> (3 * digits)) != 0)
        ++digits;
    if (digits + 1 > width) digits = width - 1;
    encode_octal(field, digits, value);
}

std::size_t encode_decimal(char* field, std::size_t width, uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (n + 1 > width) n = width - 1;
    for (std::size_t i = 0; i < n; ++i)
        field[i] = digits[n - 1 - i];
    field[n] = '\0';
    return n;
}

uint32_t header_checksum(const TarHeader* header) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(header);
    uint32_t sum = 0;
    for (int i = 0; i < BLOCK_SIZE; ++i)
        sum += bytes[i];
    for (std::size_t i = 0; i < sizeof header->chksum; ++i) {
        sum -= static_cast<unsigned char>(header->chksum[i]);
        sum += ' ';
    }
    return sum;
}

void set_checksum(TarHeader* header) {
    const uint32_t sum = header_checksum(header);
    encode_octal(header->chksum, 6, sum);
    header->chksum[7] = ' ';
}
