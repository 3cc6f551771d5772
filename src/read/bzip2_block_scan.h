// The bit-level pieces of a bzip2 stream that parallel decoding needs: where blocks and
// stream ends begin (their 48-bit magics lie at any bit, not at byte boundaries), and one
// block copied out as a stream of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// A 48-bit magic found in the bits of a stream.
struct Bzip2Mark {
    uint64_t bit;  // where its first bit lies, counted from the first bit of the buffer
    bool ends;     // the end-of-stream magic (0x177245385090), else a block's (0x314159265359)
};

/// The bits a magic takes.
inline constexpr unsigned BZIP2_MAGIC_BITS = 48;
/// The magic and the CRC after it.
inline constexpr unsigned BZIP2_MARK_BITS = BZIP2_MAGIC_BITS + 32;

/// Appends to `marks`, in order, every magic that begins at a bit in [from_bit, to_bit) and
/// lies wholly inside the `size` bytes at `bytes` (bits counted from the first byte's
/// highest, as bzip2 writes them). Looks at a table per byte, not at every bit alone.
void find_bzip2_marks(const unsigned char* bytes, std::size_t size, uint64_t from_bit,
                      uint64_t to_bit, std::vector<Bzip2Mark>& marks);

/// The `count` bits (at most 57) at `bit` of `bytes`, as a number; bits past `size` read 0.
uint64_t bzip2_bits_at(const unsigned char* bytes, std::size_t size, uint64_t bit, unsigned count);

/// Makes in `out` a whole stream of one block: the header "BZh" and `level`, the bits
/// [from_bit, to_bit) of `bytes` (a block, its magic first), the end-of-stream magic and
/// the block's own CRC as the stream's. libbz2 decodes it, verifying the block's CRC, only
/// when those bits are exactly one block.
void make_bzip2_block_stream(const unsigned char* bytes, std::size_t size, uint64_t from_bit,
                             uint64_t to_bit, int level, std::vector<unsigned char>& out);

/// bzip2's CRC of a block's data: CRC-32 (0x04C11DB7) taken highest bit first, as libbz2
/// computes it. `register_value` starts at 0xFFFFFFFF; the CRC is its complement at the end.
uint32_t bzip2_crc_register(uint32_t register_value, const unsigned char* bytes, std::size_t size);

/// The four bytes that, appended to data whose CRC register is `register_value`, make the
/// data's CRC `wanted`.
void bzip2_crc_forge(uint32_t register_value, uint32_t wanted, unsigned char tail[4]);
