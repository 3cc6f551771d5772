#include "read/deflate_chunk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace {

constexpr int MAX_BITS = 15;
constexpr int FAST_BITS = 10;
constexpr int LENGTH_CODES = 29;
constexpr int DISTANCE_CODES = 30;
constexpr int MAX_LITERALS = 286;  // literal/length codes a dynamic block may define
constexpr int MAX_SYMBOLS = 288;   // codes of the fixed literal/length code
constexpr std::size_t MAX_MATCH = 258;
constexpr std::size_t COPY_WORD = 8;  // matches are copied in words of this many bytes
constexpr std::size_t WIDE_WORD = COPY_WORD / sizeof(uint16_t);  // wide symbols in a word
constexpr std::size_t GROW = 1u << 20;                        // output grows by at least this much
constexpr std::size_t MOST_RESERVED = std::size_t{64} << 20;  // room reserved at most

constexpr uint16_t LENGTH_BASE[LENGTH_CODES] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DISTANCE_BASE[DISTANCE_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA[DISTANCE_CODES] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// The input's bits, least significant first, as deflate packs them. Bits past the end of
// the bytes given read as zeros; overran() tells when any of them were taken.
class BitReader {
   public:
    BitReader(const DeflateInput& input, uint64_t bit)
        : input_(input), next_(static_cast<std::size_t>(bit / 8 - input.first_byte)) {
        fill();
        drop(static_cast<int>(bit % 8));
    }

    void fill() {
        if constexpr (std::endian::native == std::endian::little) {
            if (next_ + 8 <= input_.size) {
                uint64_t word;
                std::memcpy(&word, input_.data + next_, sizeof word);
                buffer_ |= word << count_;
                const int taken = (63 - count_) / 8;
                next_ += static_cast<std::size_t>(taken);
                count_ += taken * 8;
                return;
            }
        }
        while (count_ <= 56) {
            const uint64_t byte = next_ < input_.size ? input_.data[next_] : 0;
            buffer_ |= byte << count_;
            ++next_;
            count_ += 8;
        }
    }
    void ensure(int n) {
        if (count_ < n) fill();
    }
    uint32_t peek(int n) const { return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1)); }
    void drop(int n) {
        buffer_ >>= n;
        count_ -= n;
    }
    uint32_t bits(int n) {
        ensure(n);
        const uint32_t value = peek(n);
        drop(n);
        return value;
    }
    uint64_t buffer() const { return buffer_; }
    /// Goes on from bit `bit` of the input.
    void seek(uint64_t bit) {
        next_ = static_cast<std::size_t>(bit / 8 - input_.first_byte);
        buffer_ = 0;
        count_ = 0;
        fill();
        drop(static_cast<int>(bit % 8));
    }

    /// Position of the next bit, from the start of the input.
    uint64_t position() const {
        return (input_.first_byte + next_) * 8 - static_cast<uint64_t>(count_);
    }
    /// Bits from the position to the end of the bytes given (negative once overran).
    int64_t bits_left() const {
        return static_cast<int64_t>((input_.first_byte + input_.size) * 8) -
               static_cast<int64_t>(position());
    }
    bool overran() const { return bits_left() < 0; }

    void align() { drop(count_ % 8); }
    /// Copies `n` byte-aligned bytes. Returns false when the bytes given do not hold them.
    bool take_bytes(unsigned char* out, std::size_t n) {
        while (n > 0 && count_ >= 8) {
            *out++ = static_cast<unsigned char>(bits(8));
            --n;
        }
        if (n == 0) return true;
        // Bits above the count may hold the bytes skipped here: the buffer starts afresh.
        buffer_ = 0;
        if (next_ > input_.size || input_.size - next_ < n) return false;
        std::memcpy(out, input_.data + next_, n);
        next_ += n;
        return true;
    }

   private:
    const DeflateInput& input_;
    std::size_t next_;  // next byte of input_.data to enter the buffer
    uint64_t buffer_ = 0;
    int count_ = 0;
};

// A canonical Huffman code: a table of the codes up to FAST_BITS long, and the counts and
// sorted symbols that decode the longer ones bit by bit.
struct Huffman {
    uint16_t fast[1u << FAST_BITS];  // symbol | length << 9, 0 for longer codes
    uint16_t count[MAX_BITS + 1];
    uint16_t symbol[MAX_SYMBOLS];
};

// Builds the code of `lengths`. Only complete codes are taken (and, where `may_be_empty`,
// one of no codes at all): what else the format allows is rare and left to the libraries.
bool build(Huffman& code, const uint8_t* lengths, int n, bool may_be_empty) {
    std::fill(std::begin(code.count), std::end(code.count), uint16_t{0});
    for (int i = 0; i < n; ++i)
        ++code.count[lengths[i]];
    int left = 1;
    for (int len = 1; len <= MAX_BITS; ++len) {
        left <<= 1;
        left -= code.count[len];
        if (left < 0) return false;
    }
    std::fill(std::begin(code.fast), std::end(code.fast), uint16_t{0});
    if (left > 0) return may_be_empty && left == (1 << MAX_BITS);
    uint16_t offset[MAX_BITS + 2] = {};
    for (int len = 1; len <= MAX_BITS; ++len)
        offset[len + 1] = static_cast<uint16_t>(offset[len] + code.count[len]);
    for (int i = 0; i < n; ++i) {
        if (lengths[i] != 0) code.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    unsigned next = 0;  // the next code of the current length
    int index = 0;
    for (int len = 1; len <= FAST_BITS; ++len) {
        for (int k = 0; k < code.count[len]; ++k, ++next, ++index) {
            unsigned reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((next >> b) & 1u) << (len - 1 - b);
            const auto entry = static_cast<uint16_t>(code.symbol[index] | len << 9);
            for (unsigned i = reversed; i < (1u << FAST_BITS); i += 1u << len)
                code.fast[i] = entry;
        }
        next <<= 1;
    }
    return true;
}

// Decodes one symbol (at least MAX_BITS bits must be buffered). Returns -1 for a code the
// code does not have.
int decode(BitReader& in, const Huffman& code) {
    const uint16_t entry = code.fast[in.peek(FAST_BITS)];
    if (entry != 0) {
        in.drop(entry >> 9);
        return entry & 511;
    }
    const uint64_t bits = in.buffer();
    int value = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= MAX_BITS; ++len) {
        value |= static_cast<int>((bits >> (len - 1)) & 1u);
        const int count = code.count[len];
        if (value - count < first) {
            in.drop(len);
            return code.symbol[index + value - first];
        }
        index += count;
        first += count;
        first <<= 1;
        value <<= 1;
    }
    return -1;
}

enum class BlockResult { end, wide_done, failed };

// Compressed bytes decoded by this program's decoder before the stop position, after a
// library's: the library may end at a block header there (tried with the second where a
// block is longer than the first).
constexpr uint64_t FAST_MARGINS[] = {64u << 10, 768u << 10};
constexpr uint64_t FAST_LEAST = 16u << 10;  // handed to a library only where it takes this many

class StretchDecoder {
   public:
    StretchDecoder(const DeflateInput& input, const StretchLimits& limits, DeflateStretch& out,
                   const KnownBlocks* fast)
        : input_(input), limits_(limits), out_(out), fast_(fast) {}

    // Unknown window: wide symbols first. Room for the output up to the cap is reserved
    // (address space only): the buffers grow in place, without copies.
    void start_wide() {
        wide_ = true;
        out_.wide.reserve(std::min(limits_.cap, MOST_RESERVED) + GROW);
    }
    // Known window (possibly empty): all output narrow, the window before it.
    void start_narrow(const unsigned char* window, std::size_t size) {
        out_.narrow.reserve(size + std::min(limits_.cap, MOST_RESERVED) + GROW);
        out_.narrow.resize(size + GROW);
        if (size > 0) std::memcpy(out_.narrow.data(), window, size);
        filled_ = size;
        out_.narrow_history = size;
    }

    void run(BlockStart start, bool stop_at_first) {
        out_.start = start;
        BitReader in(input_, start.bit);
        bool first = true;
        if (start.at_stored_length) {
            if (!stored(in)) return finish(in, StretchEnd::failed);
            first = false;
        }
        for (;;) {
            const uint64_t here = in.position();
            // A header, and a stored block's lengths, must be in the bytes given.
            if (in.bits_left() < 35 && !input_.ends) return finish(in, StretchEnd::need_input);
            if (in.bits_left() < 3) return finish(in, StretchEnd::failed);
            in.ensure(3);
            const uint32_t header = in.peek(3);
            if (!first || stop_at_first) {
                const bool searchable =
                    (header & 1u) == 0 && ((header >> 1) == 0 || (header >> 1) == 2);
                if (searchable) {
                    const BlockStart next = (header >> 1) == 2
                                                ? BlockStart{here, false}
                                                : BlockStart{(here + 3 + 7) / 8 * 8, true};
                    if (next.bit >= limits_.stop_bit) {
                        out_.end = next;
                        return finish(in, StretchEnd::stop);
                    }
                }
                if (output_size() >= limits_.cap) {
                    out_.end = BlockStart{here, false};
                    return finish(in, StretchEnd::capped);
                }
            }
            first = false;
            if (!wide_ && fast_ != nullptr) {
                const KnownBlocks* fast = fast_;
                fast_ = nullptr;  // tried once
                KnownBlocksEnd end;
                if (hand_off(*fast, here, end)) {
                    filled_ += end.produced;
                    if (end.member_end) {
                        in.seek(end.bit);
                        out_.trailer_bit = end.bit;
                        return finish(in, StretchEnd::member_end);
                    }
                    in.seek(end.bit);
                    continue;
                }
            }
            in.drop(3);
            bool ok = false;
            switch (header >> 1) {
                case 0:
                    ok = stored(in);
                    break;
                case 1:
                    ok = fixed(in);
                    break;
                case 2:
                    ok = dynamic(in);
                    break;
                default:
                    break;
            }
            if (!ok) return finish(in, StretchEnd::failed);
            if ((header & 1u) != 0) {
                out_.trailer_bit = in.position();
                return finish(in, StretchEnd::member_end);
            }
        }
    }

   private:
    // Lets the library decode from the block at `here`, so that it ends before the stop
    // position, before the cap, within the input given.
    bool hand_off(const KnownBlocks& fast, uint64_t here, KnownBlocksEnd& end) {
        const uint64_t input_end = input_.first_byte + input_.size;
        const uint64_t last_end = std::min(limits_.stop_bit / 8, input_end);
        const std::size_t out_limit = std::min(limits_.cap, MOST_RESERVED);
        if (output_size() >= out_limit) return false;
        const std::size_t room_left = out_limit - output_size();
        for (const uint64_t margin : FAST_MARGINS) {
            if (last_end < here / 8 + margin + FAST_LEAST) continue;
            const uint64_t bulk_end = last_end - margin;
            room(room_left);
            const std::size_t history = std::min(filled_, DEFLATE_WINDOW);
            if (!fast.run(input_, here, bulk_end, last_end, out_.narrow.data() + filled_, history,
                          room_left, end)) {
                continue;
            }
            if (end.bit > here && end.produced < room_left &&
                (end.member_end || end.bit < limits_.stop_bit)) {
                return true;
            }
        }
        return false;
    }

    std::size_t output_size() const {
        return wide_filled_ + (wide_ ? 0 : filled_ - out_.narrow_history);
    }

    void finish(const BitReader& in, StretchEnd result) {
        if (result == StretchEnd::failed && in.overran() && !input_.ends) {
            result = StretchEnd::need_input;
        }
        out_.result = result;
        out_.wide.resize(wide_filled_);
        out_.narrow.resize(wide_ ? 0 : filled_);
        if (wide_) out_.narrow_history = 0;
    }

    // The last 32 KiB of wide symbols are all bytes: the rest are kept narrow.
    void go_narrow() {
        wide_ = false;
        const std::size_t n = wide_filled_;
        const std::size_t room_left = std::min(limits_.cap, MOST_RESERVED);
        out_.narrow.reserve(DEFLATE_WINDOW + (room_left > n ? room_left - n : 0) + GROW);
        out_.narrow.resize(DEFLATE_WINDOW + GROW);
        for (std::size_t i = 0; i < DEFLATE_WINDOW; ++i) {
            out_.narrow[i] = static_cast<unsigned char>(out_.wide[n - DEFLATE_WINDOW + i]);
        }
        filled_ = DEFLATE_WINDOW;
        out_.narrow_history = DEFLATE_WINDOW;
    }

    void room(std::size_t n) {
        if (filled_ + n > out_.narrow.size()) out_.narrow.resize(filled_ + n + GROW);
    }

    bool stored(BitReader& in) {
        in.align();
        const uint32_t length = in.bits(16);
        const uint32_t complement = in.bits(16);
        if (in.overran() || length != (~complement & 0xFFFFu)) return false;
        if (wide_) {
            unsigned char bytes[65535];
            if (!in.take_bytes(bytes, length)) return false;
            wide_room(length);
            for (uint32_t i = 0; i < length; ++i)
                out_.wide[wide_filled_++] = bytes[i];
            if (wide_filled_ - clean_ >= DEFLATE_WINDOW) go_narrow();
            return true;
        }
        room(length);
        if (!in.take_bytes(out_.narrow.data() + filled_, length)) return false;
        filled_ += length;
        return output_size() <= limits_.hard_cap;
    }

    bool fixed(BitReader& in) {
        if (!fixed_built_) {
            uint8_t lengths[MAX_SYMBOLS + 32];
            for (int i = 0; i < 144; ++i)
                lengths[i] = 8;
            for (int i = 144; i < 256; ++i)
                lengths[i] = 9;
            for (int i = 256; i < 280; ++i)
                lengths[i] = 7;
            for (int i = 280; i < MAX_SYMBOLS; ++i)
                lengths[i] = 8;
            for (int i = 0; i < 32; ++i)
                lengths[MAX_SYMBOLS + i] = 5;
            (void)build(fixed_literals_, lengths, MAX_SYMBOLS, false);
            (void)build(fixed_distances_, lengths + MAX_SYMBOLS, 32, false);
            fixed_built_ = true;
        }
        return codes(in, fixed_literals_, fixed_distances_);
    }

    bool dynamic(BitReader& in) {
        const int literals = static_cast<int>(in.bits(5)) + 257;
        const int distances = static_cast<int>(in.bits(5)) + 1;
        const int code_lengths = static_cast<int>(in.bits(4)) + 4;
        if (literals > MAX_LITERALS || distances > DISTANCE_CODES) return false;
        uint8_t lengths[MAX_LITERALS + DISTANCE_CODES] = {};
        for (int i = 0; i < code_lengths; ++i) {
            lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(in.bits(3));
        }
        if (!build(literals_, lengths, 19, false)) return false;
        const int total = literals + distances;
        int index = 0;
        while (index < total) {
            in.ensure(MAX_BITS + 7);
            const int symbol = decode(in, literals_);
            if (symbol < 0) return false;
            if (symbol < 16) {
                lengths[index++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t value = 0;
            int repeat;
            if (symbol == 16) {
                if (index == 0) return false;
                value = lengths[index - 1];
                repeat = 3 + static_cast<int>(in.bits(2));
            } else if (symbol == 17) {
                repeat = 3 + static_cast<int>(in.bits(3));
            } else {
                repeat = 11 + static_cast<int>(in.bits(7));
            }
            if (index + repeat > total) return false;
            while (repeat-- > 0)
                lengths[index++] = value;
            if (in.overran()) return false;
        }
        if (in.overran() || lengths[256] == 0) return false;
        if (!build(literals_, lengths, literals, false)) return false;
        if (!build(distances_, lengths + literals, distances, true)) return false;
        return codes(in, literals_, distances_);
    }

    bool codes(BitReader& in, const Huffman& literals, const Huffman& distances) {
        for (;;) {
            const BlockResult r = wide_ ? symbols<true>(in, literals, distances)
                                        : symbols<false>(in, literals, distances);
            if (r == BlockResult::end) return true;
            if (r == BlockResult::failed) return false;
            go_narrow();
        }
    }

    template <bool Wide>
    BlockResult symbols(BitReader& in, const Huffman& literals, const Huffman& distances) {
        for (;;) {
            in.ensure(48);
            int symbol = decode(in, literals);
            if (symbol < 0) return BlockResult::failed;
            if (symbol == 256) return BlockResult::end;
            if constexpr (Wide) {
                wide_room(MAX_MATCH + WIDE_WORD);
            } else {
                room(MAX_MATCH + COPY_WORD);
            }
            if (symbol < 256) {
                if constexpr (Wide) {
                    out_.wide[wide_filled_++] = static_cast<uint16_t>(symbol);
                } else {
                    out_.narrow[filled_++] = static_cast<unsigned char>(symbol);
                }
            } else {
                symbol -= 257;
                if (symbol >= LENGTH_CODES) return BlockResult::failed;
                const std::size_t length = LENGTH_BASE[symbol] + in.bits(LENGTH_EXTRA[symbol]);
                const int code = decode(in, distances);
                if (code < 0 || code >= DISTANCE_CODES) return BlockResult::failed;
                const std::size_t distance = DISTANCE_BASE[code] + in.bits(DISTANCE_EXTRA[code]);
                if constexpr (Wide) {
                    copy_wide(length, distance);
                } else {
                    if (distance > filled_) return BlockResult::failed;
                    unsigned char* to = out_.narrow.data() + filled_;
                    const unsigned char* from = to - distance;
                    if (distance >= COPY_WORD) {
                        // Whole words, each read after the bytes it takes are written; the
                        // last may write past the match, into the room kept for it.
                        for (std::size_t i = 0; i < length; i += COPY_WORD) {
                            std::memcpy(to + i, from + i, COPY_WORD);
                        }
                    } else if (distance == 1) {
                        std::memset(to, *from, length);
                    } else {
                        for (std::size_t i = 0; i < length; ++i)
                            to[i] = from[i];
                    }
                    filled_ += length;
                }
            }
            if (in.overran()) return BlockResult::failed;
            if constexpr (Wide) {
                if (wide_filled_ > limits_.hard_cap) return BlockResult::failed;
                if (wide_filled_ - clean_ >= DEFLATE_WINDOW) return BlockResult::wide_done;
            } else {
                if (filled_ - out_.narrow_history + wide_filled_ > limits_.hard_cap) {
                    return BlockResult::failed;
                }
            }
        }
    }

    // Copies a match of wide symbols. Where it takes any symbol of the window, the stretch
    // is taken to be unclean up to the match's end (at most that much later than exactly).
    void copy_wide(std::size_t length, std::size_t distance) {
        const std::size_t at = wide_filled_;
        uint16_t* to = out_.wide.data() + at;
        std::size_t i = 0;
        // Bytes before the stretch: symbols of the window.
        if (distance > at) {
            const std::size_t n = std::min(length, distance - at);
            const auto first =
                static_cast<uint16_t>(WINDOW_SYMBOL + DEFLATE_WINDOW + at - distance);
            for (; i < n; ++i)
                to[i] = static_cast<uint16_t>(first + i);
            clean_ = at + n;
        }
        const uint16_t* from = to - distance;
        if (distance >= WIDE_WORD) {
            // Whole words, each read after the symbols it takes are written; the last may
            // write past the match, into the room kept for it.
            for (std::size_t k = i; k < length; k += WIDE_WORD)
                std::memcpy(to + k, from + k, COPY_WORD);
        } else {
            for (std::size_t k = i; k < length; ++k)
                to[k] = from[k];
        }
        unsigned seen = 0;
        for (std::size_t k = i; k < length; ++k)
            seen |= to[k];
        if (seen >= WINDOW_SYMBOL) clean_ = at + length;
        wide_filled_ += length;
    }

    void wide_room(std::size_t n) {
        if (wide_filled_ + n > out_.wide.size()) out_.wide.resize(wide_filled_ + n + GROW);
    }

    const DeflateInput& input_;
    const StretchLimits& limits_;
    DeflateStretch& out_;
    const KnownBlocks* fast_;  // until tried
    bool wide_ = false;
    std::size_t clean_ = 0;        // wide symbols from here on are bytes
    std::size_t wide_filled_ = 0;  // symbols of out_.wide in use
    std::size_t filled_ = 0;       // bytes of out_.narrow in use
    Huffman literals_;
    Huffman distances_;
    Huffman fixed_literals_;
    Huffman fixed_distances_;
    bool fixed_built_ = false;
};

// Whether a dynamic block's header can begin at `bit` (the code length code and the two
// codes it describes are whole): the quick test before a trial decoding.
bool dynamic_header_at(const DeflateInput& input, uint64_t bit) {
    BitReader in(input, bit);
    if (in.bits(3) != 4) return false;  // not last, dynamic
    const uint32_t literals = in.bits(5) + 257;
    const uint32_t distances = in.bits(5) + 1;
    if (literals > MAX_LITERALS || distances > DISTANCE_CODES) return false;
    const int code_lengths = static_cast<int>(in.bits(4)) + 4;
    uint8_t lengths[19] = {};
    for (int i = 0; i < code_lengths; ++i)
        lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(in.bits(3));
    int left = 1;
    int count[8] = {};
    for (uint8_t len : lengths)
        ++count[len];
    for (int len = 1; len < 8; ++len) {
        left = left * 2 - count[len];
        if (left < 0) return false;
    }
    return left == 0 && !in.overran();
}

bool stored_lengths_at(const DeflateInput& input, uint64_t byte) {
    const std::size_t at = static_cast<std::size_t>(byte - input.first_byte);
    if (at + 4 > input.size) return false;
    const unsigned length = unsigned{input.data[at]} | unsigned{input.data[at + 1]} << 8;
    const unsigned complement = unsigned{input.data[at + 2]} | unsigned{input.data[at + 3]} << 8;
    return length == (~complement & 0xFFFFu);
}

// A stretch for new output in the buffers of `room`.
DeflateStretch reused(DeflateStretch&& room) {
    DeflateStretch out;
    out.wide = std::move(room.wide);
    out.narrow = std::move(room.narrow);
    out.resolved = std::move(room.resolved);
    out.wide.clear();
    out.narrow.clear();
    out.resolved.clear();
    return out;
}

}  // namespace

DeflateStretch decode_known(const DeflateInput& input, BlockStart start,
                            const unsigned char* window, std::size_t window_size,
                            const StretchLimits& limits, DeflateStretch&& room,
                            const KnownBlocks* fast) {
    DeflateStretch out = reused(std::move(room));
    StretchDecoder decoder(input, limits, out, fast);
    decoder.start_narrow(window, window_size);
    decoder.run(start, false);
    return out;
}

DeflateStretch find_and_decode(const DeflateInput& input, uint64_t from_bit, uint64_t before_bit,
                               const StretchLimits& limits, DeflateStretch&& room,
                               const KnownBlocks* fast) {
    const uint64_t input_end = (input.first_byte + input.size) * 8;
    // A dynamic header's bits: at most its fixed fields and 316 code lengths of 7 bits.
    constexpr uint64_t HEADER_BITS = 4096;
    DeflateStretch out = std::move(room);
    const auto trial = [&](BlockStart start) {
        out = reused(std::move(out));
        StretchDecoder decoder(input, limits, out, fast);
        decoder.start_wide();
        decoder.run(start, false);
    };
    for (uint64_t bit = from_bit; bit < before_bit; ++bit) {
        if (bit + HEADER_BITS > input_end && !input.ends) {
            DeflateStretch more;
            more.result = StretchEnd::need_input;
            return more;
        }
        if (bit >= input_end) break;
        if (bit % 8 == 0 && stored_lengths_at(input, bit / 8)) {
            trial(BlockStart{bit, true});
            if (out.result != StretchEnd::failed) return out;
        }
        if (dynamic_header_at(input, bit)) {
            trial(BlockStart{bit, false});
            if (out.result != StretchEnd::failed) return out;
        }
    }
    DeflateStretch none;
    none.result = StretchEnd::failed;
    return none;
}
