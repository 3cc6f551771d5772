// The numeric fields of a header (octal and base-256), the plausibility test, the decoding
// of a whole block, and the field writers, against references written another way.
#include <cstring>
#include <limits>
#include <string>

#include "common/entry.h"
#include "format/header_decode.h"
#include "format/tar_header.h"
#include "harness.h"
#include "listing/listing_text.h"

namespace {

constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN = std::numeric_limits<int64_t>::min();

bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Octal text: a value of more than 21 significant digits does not fit 63 bits.
int64_t reference_octal(const unsigned char* f, size_t width) {
    size_t i = 0;
    while (i < width && is_space(f[i]))
        ++i;
    while (i < width && f[i] == '0')
        ++i;
    size_t end = i;
    while (end < width && f[end] >= '0' && f[end] <= '7')
        ++end;
    if (end - i > 21) return MAX;
    uint64_t value = 0;
    for (; i < end; ++i)
        value = value * 8 + (f[i] - '0');
    return static_cast<int64_t>(value);
}

// Base-256: the 8 * width - 1 bits after the marker bit, two's complement.
int64_t reference_base256(const unsigned char* f, size_t width) {
    const size_t bits = 8 * width - 1;
    auto bit = [&](size_t i) { return (f[width - 1 - i / 8] >> (i % 8)) & 1; };
    const int sign = bit(bits - 1);
    uint64_t value = 0;
    for (size_t i = 0; i < 64; ++i) {
        const int b = i < bits ? bit(i) : sign;
        value |= static_cast<uint64_t>(b) << i;
    }
    for (size_t i = 63; i < bits; ++i) {
        if (bit(i) != sign) return sign != 0 ? MIN : MAX;
    }
    return static_cast<int64_t>(value);
}

int64_t reference_number(const char* field, size_t width) {
    const auto* f = reinterpret_cast<const unsigned char*>(field);
    return (f[0] & 0x80) != 0 ? reference_base256(f, width) : reference_octal(f, width);
}

void check_field(const char* field, size_t width, const char* name) {
    const int64_t got = decode_number(field, width);
    const int64_t want = reference_number(field, width);
    if (got != want) {
        finding(std::string("decode_number of ") + name + ": " + std::to_string(got) +
                ", expected " + std::to_string(want));
    }
}

// Writing a value and reading it back gives the value wherever it fits the field.
void check_round_trip(int64_t value) {
    char field[12];
    for (size_t width : {size_t{8}, size_t{12}}) {
        const int64_t limit = int64_t{1} << 55;  // what 7 bytes of base-256 hold
        if (width == 8 && (value >= limit || value < -limit)) continue;
        std::memset(field, 'x', sizeof field);
        encode_number(field, width, value);
        if (decode_number(field, width) != value) {
            finding("encode_number/decode_number in " + std::to_string(width) +
                    " bytes: " + std::to_string(value));
        }
    }
    if (value >= 0) {
        for (size_t width = 1; width <= sizeof field; ++width) {
            const auto v = static_cast<uint64_t>(value);
            std::memset(field, 'x', sizeof field);
            encode_octal_minimal(field, width, v);
            // It writes nothing for a value of more digits than the field holds.
            const bool fits = width > 22 || (v >> (3 * (width - 1))) == 0;
            if (fits && static_cast<uint64_t>(decode_number(field, width)) != v) {
                finding("encode_octal_minimal does not read back");
            }
            encode_decimal(field, width, v);
            if (std::memchr(field, '\0', width) == nullptr) finding("encode_decimal: no NUL");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TarHeader header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(&header, data, size < sizeof header ? size : sizeof header);

    check_field(header.mode, sizeof header.mode, "mode");
    check_field(header.uid, sizeof header.uid, "uid");
    check_field(header.gid, sizeof header.gid, "gid");
    check_field(header.size, sizeof header.size, "size");
    check_field(header.mtime, sizeof header.mtime, "mtime");
    check_field(header.chksum, sizeof header.chksum, "chksum");
    check_field(header.devmajor, sizeof header.devmajor, "devmajor");
    check_field(header.devminor, sizeof header.devminor, "devminor");
    // Fields of every width, cut from the start of the input.
    for (size_t width = 1; width <= 12 && width <= size; ++width) {
        check_field(reinterpret_cast<const char*>(data), width, "a prefix");
    }
    (void)mode_is_plausible(header.mode);
    (void)magic_is_ustar(&header);

    EntryStat stat;
    decode_header(&header, &stat);
    const char flag = header.typeflag;
    if (flag >= '1' && flag <= '6' && stat.size != 0) finding("an entry without data has a size");
    char mode_text[10];
    format_mode(stat.mode, mode_text);
    char time_text[21];
    format_time(stat.mtime, time_text);
    if (std::strlen(time_text) != 20) finding("time text of another width");

    TarHeader copy = header;
    set_checksum(&copy);
    if (decode_number(copy.chksum, sizeof copy.chksum) != header_checksum(&copy)) {
        finding("checksum does not read back");
    }

    int64_t value = 0;
    if (size >= 512 + sizeof value) std::memcpy(&value, data + 512, sizeof value);
    check_round_trip(value);
    check_round_trip(stat.size);
    check_round_trip(stat.mtime);
    return 0;
}
