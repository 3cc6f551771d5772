#include "read/bzip2_block_scan.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr uint64_t BLOCK_MAGIC = 0x314159265359;
constexpr uint64_t END_MAGIC = 0x177245385090;
constexpr uint64_t MAGIC_MASK = (uint64_t{1} << BZIP2_MAGIC_BITS) - 1;

// For each byte value, the phases (bit 0-7: a block magic that begins that many bits into
// the byte before; bits 8-15: an end magic) whose magic has that value as its byte `index`
// after the first. Nearly every byte of data matches none: one look rejects it.
constexpr std::array<uint16_t, 256> phase_table(unsigned index) {
    std::array<uint16_t, 256> table{};
    for (unsigned phase = 0; phase < 8; ++phase) {
        // The magic at bit `phase` of byte 0 fills byte `index` with its bits
        // [8 * index - phase, 8 * index - phase + 8).
        const unsigned shift = BZIP2_MAGIC_BITS - (8 * index - phase) - 8;
        table[(BLOCK_MAGIC >> shift) & 0xFF] |= static_cast<uint16_t>(1u << phase);
        table[(END_MAGIC >> shift) & 0xFF] |= static_cast<uint16_t>(1u << (8 + phase));
    }
    return table;
}

constexpr std::array<uint16_t, 256> SECOND_BYTE = phase_table(1);
constexpr std::array<uint16_t, 256> THIRD_BYTE = phase_table(2);

// The 64 bits from byte `at` on, the first the highest; bytes past `size` read 0.
uint64_t window_at(const unsigned char* bytes, std::size_t size, std::size_t at) {
    uint64_t window = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        window = (window << 8) | (at + i < size ? bytes[at + i] : 0u);
    }
    return window;
}

// The eight bytes at `at` as a number, the first the highest.
uint64_t big_endian_at(const unsigned char* at) {
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

void put_big_endian(unsigned char* at, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(at, &word, sizeof word);
}

}  // namespace

void find_bzip2_marks(const unsigned char* bytes, std::size_t size, uint64_t from_bit,
                      uint64_t to_bit, std::vector<Bzip2Mark>& marks) {
    const uint64_t total_bits = uint64_t{8} * size;
    if (total_bits < BZIP2_MAGIC_BITS) return;
    const uint64_t last_start = total_bits - BZIP2_MAGIC_BITS;  // the last bit a magic fits at
    if (to_bit > last_start + 1) to_bit = last_start + 1;
    if (from_bit >= to_bit) return;
    // A magic beginning in byte i has its next two bytes wholly inside it.
    for (std::size_t i = static_cast<std::size_t>(from_bit / 8); i * 8 < to_bit; ++i) {
        if (i + 2 >= size) break;
        const unsigned phases = SECOND_BYTE[bytes[i + 1]] & THIRD_BYTE[bytes[i + 2]];
        if (phases == 0) continue;
        const uint64_t window = window_at(bytes, size, i);
        for (unsigned phase = 0; phase < 8; ++phase) {
            const uint64_t bit = uint64_t{8} * i + phase;
            if (bit < from_bit || bit >= to_bit) continue;
            if ((phases & (0x101u << phase)) == 0) continue;
            const uint64_t value = (window >> (64 - BZIP2_MAGIC_BITS - phase)) & MAGIC_MASK;
            if (value == BLOCK_MAGIC) marks.push_back({bit, false});
            if (value == END_MAGIC) marks.push_back({bit, true});
        }
    }
}

uint64_t bzip2_bits_at(const unsigned char* bytes, std::size_t size, uint64_t bit, unsigned count) {
    const auto at = static_cast<std::size_t>(bit / 8);
    const auto phase = static_cast<unsigned>(bit % 8);
    const uint64_t window = window_at(bytes, size, at);
    return (window >> (64 - count - phase)) & ((uint64_t{1} << count) - 1);
}

void make_bzip2_block_stream(const unsigned char* bytes, std::size_t size, uint64_t from_bit,
                             uint64_t to_bit, int level, std::vector<unsigned char>& out) {
    const uint64_t block_bits = to_bit - from_bit;
    const auto crc =
        static_cast<uint32_t>(bzip2_bits_at(bytes, size, from_bit + BZIP2_MAGIC_BITS, 32));
    const uint64_t total_bits = 32 + block_bits + BZIP2_MARK_BITS;
    out.assign(static_cast<std::size_t>((total_bits + 7) / 8), 0);
    out[0] = 'B';
    out[1] = 'Z';
    out[2] = 'h';
    out[3] = static_cast<unsigned char>('0' + level);
    // The block, shifted to begin at a byte: each byte from the two it straddles, eight
    // at a time while nine whole bytes are there.
    const auto first = static_cast<std::size_t>(from_bit / 8);
    const auto phase = static_cast<unsigned>(from_bit % 8);
    const auto whole = static_cast<std::size_t>((block_bits + 7) / 8);
    unsigned char* to = out.data() + 4;
    std::size_t i = 0;
    if (phase == 0) {
        std::memcpy(to, bytes + first, whole);
        i = whole;
    }
    for (; i + 8 <= whole && first + i + 8 < size; i += 8) {
        const uint64_t word =
            (big_endian_at(bytes + first + i) << phase) | (bytes[first + i + 8] >> (8 - phase));
        put_big_endian(to + i, word);
    }
    for (; i < whole; ++i) {
        const unsigned high = bytes[first + i];
        const unsigned low = first + i + 1 < size ? bytes[first + i + 1] : 0u;
        to[i] = static_cast<unsigned char>((high << phase) | (low >> (8 - phase)));
    }
    // Clear the bits past the block, then write the end magic and the CRC after it.
    if (block_bits % 8 != 0) {
        to[whole - 1] &= static_cast<unsigned char>(0xFF << (8 - block_bits % 8));
    }
    uint64_t bit = 32 + block_bits;
    const auto put = [&](uint64_t value, unsigned count) {
        for (unsigned left = count; left-- > 0; ++bit) {
            if ((value >> left) & 1u) {
                out[static_cast<std::size_t>(bit / 8)] |=
                    static_cast<unsigned char>(0x80u >> (bit % 8));
            }
        }
    };
    put(END_MAGIC, BZIP2_MAGIC_BITS);
    put(crc, 32);
}

namespace {

constexpr uint32_t CRC_POLYNOMIAL = 0x04C11DB7;

constexpr std::array<uint32_t, 256> crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ CRC_POLYNOMIAL : value << 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CRC_TABLE = crc_table();

// The register after four zero bytes from `value`: a linear map of the register's bits.
uint32_t four_zero_bytes(uint32_t value) {
    const unsigned char zeros[4] = {0, 0, 0, 0};
    return bzip2_crc_register(value, zeros, sizeof zeros);
}

}  // namespace

uint32_t bzip2_crc_register(uint32_t register_value, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        register_value = (register_value << 8) ^ CRC_TABLE[(register_value >> 24) ^ bytes[i]];
    return register_value;
}

// Four bytes w taken in after register R leave four_zero_bytes(R ^ w): solving that map for
// the register that ends as ~wanted gives w, by elimination over the bits (GF(2)).
void bzip2_crc_forge(uint32_t register_value, uint32_t wanted, unsigned char tail[4]) {
    // Rows: the image of each input bit, beside which input bits make it.
    std::array<uint32_t, 32> image{};
    std::array<uint32_t, 32> source{};
    for (unsigned bit = 0; bit < 32; ++bit) {
        image[bit] = four_zero_bytes(uint32_t{1} << bit);
        source[bit] = uint32_t{1} << bit;
    }
    for (unsigned column = 0; column < 32; ++column) {
        const uint32_t mask = uint32_t{1} << column;
        unsigned pivot = column;
        while (pivot < 32 && (image[pivot] & mask) == 0)
            ++pivot;
        if (pivot == 32)
            continue;  // cannot be: multiplying by x^32 modulo the polynomial is invertible
        std::swap(image[pivot], image[column]);
        std::swap(source[pivot], source[column]);
        for (unsigned row = 0; row < 32; ++row) {
            if (row != column && (image[row] & mask) != 0) {
                image[row] ^= image[column];
                source[row] ^= source[column];
            }
        }
    }
    // image[c] is now the single bit c: the input that gives ~wanted combines their sources.
    const uint32_t target = ~wanted;
    uint32_t input = 0;
    for (unsigned column = 0; column < 32; ++column) {
        if ((target >> column) & 1u) input ^= source[column];
    }
    const uint32_t word = input ^ register_value;
    for (unsigned i = 0; i < 4; ++i)
        tail[i] = static_cast<unsigned char>(word >> (24 - 8 * i));
}
