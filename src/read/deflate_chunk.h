// A deflate decoder for one stretch of a stream, which may begin where the 32 KiB before it
// are not known: the parallel gzip reader's workers run it, each on a piece of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Where a deflate block begins, in bits from the start of the input. A stored block is
/// placed at its byte-aligned length field: its header bits cannot be told from the padding
/// before it, so a block found by trial and a block reached by decoding meet there.
struct BlockStart {
    uint64_t bit = 0;
    bool at_stored_length = false;  // `bit` is a stored block's length field, its header read
    bool operator==(const BlockStart&) const = default;
};

/// How a decoded stretch ended.
enum class StretchEnd {
    stop,        // at the first block at or after the stop position that a search finds
    capped,      // at a block boundary, its output having reached the cap
    member_end,  // after the last block of the stream (`trailer_bit` is where it ended)
    failed,      // the data are not valid deflate (or are of a kind left to the libraries)
    need_input,  // the input given ran out before the stretch ended: give more
};

/// The output of one stretch. Before the first 32 KiB run without references into the
/// unknown window, symbols are kept wide: a byte, or 256 + i for byte i of the 32 KiB
/// window before the stretch. The rest are bytes in `narrow`, whose first `narrow_history`
/// bytes are history (the window, or the wide symbols' last 32 KiB), not output.
struct DeflateStretch {
    std::vector<uint16_t> wide;
    std::vector<unsigned char> narrow;
    std::size_t narrow_history = 0;
    std::vector<unsigned char> resolved;  // the wide symbols' bytes, once the window is known
    BlockStart start;
    BlockStart end;  // for stop and capped: where the next block begins
    uint64_t trailer_bit = 0;
    StretchEnd result = StretchEnd::failed;

    /// Output bytes (wide symbols and narrow bytes that are not history).
    std::size_t size() const { return wide.size() + narrow.size() - narrow_history; }
};

/// Input bytes of one stretch: `data` holds the input from byte `first_byte` on, `size` of
/// them; `ends` tells whether the input itself ends after them.
struct DeflateInput {
    const unsigned char* data;
    std::size_t size;
    uint64_t first_byte;
    bool ends;
};

/// Symbols of the unknown window begin at this value in DeflateStretch::wide.
inline constexpr uint16_t WINDOW_SYMBOL = 256;
inline constexpr std::size_t DEFLATE_WINDOW = 32768;

/// Where and how far a stretch is decoded.
struct StretchLimits {
    uint64_t stop_bit;     // end at the first searchable block boundary at or after this
    std::size_t cap;       // end at the first block boundary once this much is output
    std::size_t hard_cap;  // fail when one block outputs more than this
};

/// Where a library decoder stopped (see KnownBlocks).
struct KnownBlocksEnd {
    uint64_t bit = 0;          // the next block's header, or the end of the stream's last block
    std::size_t produced = 0;  // bytes written
    bool member_end = false;   // the stream's last block was decoded
};

/// A faster decoder of whole blocks where the window is known: a library's, which cannot be
/// told to stop at a block boundary but can be found waiting at one.
class KnownBlocks {
   public:
    virtual ~KnownBlocks() = default;
    /// Decodes from the block header at `bit`, the `history` bytes before `out` being the
    /// window: the input up to byte `bulk_end` at once, then a few bytes at a time until it
    /// waits at a block header, never taking byte `last_end` or any after. Writes less than
    /// `room` bytes to `out`. False when it ends otherwise (damage, the room or the input
    /// running out); the caller then decodes the blocks itself.
    virtual bool run(const DeflateInput& input, uint64_t bit, uint64_t bulk_end, uint64_t last_end,
                     unsigned char* out, std::size_t history, std::size_t room,
                     KnownBlocksEnd& end) const = 0;
};

/// Both take the buffers of `room` (a stretch done with) for their output.
///
/// Both hand the blocks to `fast` (where given) once the window is known, from a block
/// boundary well before the stop position on; the stretch is the same with it or without.
///
/// Decodes from `start` with the window known: its `window_size` bytes (at most 32 KiB,
/// none at the start of a stream) precede the stretch. All output is narrow.
DeflateStretch decode_known(const DeflateInput& input, BlockStart start,
                            const unsigned char* window, std::size_t window_size,
                            const StretchLimits& limits, DeflateStretch&& room = {},
                            const KnownBlocks* fast = nullptr);

/// Finds the first block that begins at or after `from_bit` and before `before_bit` from
/// which the stretch decodes (a dynamic block, or a stored one: the kinds compressors start
/// most blocks with), and decodes from there with the window unknown. The result is failed
/// when no position decodes, need_input when the input ran out before that was known.
DeflateStretch find_and_decode(const DeflateInput& input, uint64_t from_bit, uint64_t before_bit,
                               const StretchLimits& limits, DeflateStretch&& room = {},
                               const KnownBlocks* fast = nullptr);
