#include "read/compress_decoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/messages.h"

namespace {

// The stream: 0x1F 0x9D, then a byte of flags (its low 5 bits the widest code, bit 7 block
// mode, where code 256 clears the table), then codes packed from the low bit up. Codes begin
// 9 bits wide and widen by one each time the table fills the codes of a width, up to the
// widest. `compress` writes codes in groups of eight (a group is `width` bytes) and pads the
// group it is in when the width changes or the table is cleared: the reader skips the rest
// of that group too.
constexpr std::size_t HEADER_SIZE = 3;
constexpr unsigned FIRST_WIDTH = 9;
constexpr unsigned WIDEST = 16;
constexpr unsigned WIDTH_MASK = 0x1F;
constexpr unsigned BLOCK_MODE = 0x80;
constexpr unsigned CLEAR = 256;
constexpr unsigned LITERALS = 256;
constexpr unsigned CODES_PER_GROUP = 8;
constexpr std::size_t TABLE_SIZE = std::size_t{1} << WIDEST;

class CompressDecoder final : public Decoder {
   public:
    CompressDecoder() : prefix_(TABLE_SIZE), suffix_(TABLE_SIZE), string_(TABLE_SIZE + 1) {}

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (error_ != nullptr) return {0, 0, DecodeStatus::failed};
        std::size_t taken = 0;
        std::size_t given = 0;
        while (header_len_ < HEADER_SIZE && taken < in_len) {
            header_[header_len_++] = in[taken++];
            if (header_len_ == HEADER_SIZE && !start()) return {taken, 0, DecodeStatus::failed};
        }
        // Each pass gives out a byte, takes a byte, decodes a code, or leaves the loop.
        while (header_len_ == HEADER_SIZE) {
            if (string_next_ < string_end_) {
                if (given == out_len) break;
                const std::size_t n = std::min(string_end_ - string_next_, out_len - given);
                std::copy_n(string_.data() + string_next_, n, out + given);
                string_next_ += n;
                given += n;
                continue;
            }
            if (skip_bits_ > 0) {
                if (!skip(in, in_len, &taken)) break;
                continue;
            }
            if (bit_count_ < width_) {
                if (taken == in_len) break;
                bits_ |= static_cast<uint32_t>(in[taken++]) << bit_count_;
                bit_count_ += 8;
                continue;
            }
            const unsigned code = bits_ & ((1u << width_) - 1);
            bits_ >>= width_;
            bit_count_ -= width_;
            ++codes_in_group_;
            if (!take_code(code)) return {taken, given, DecodeStatus::failed};
        }
        if (in_len == 0 && string_next_ == string_end_) {
            // The input is over: what is left of the last byte is padding.
            if (header_len_ < HEADER_SIZE) return {0, given, DecodeStatus::stalled};
            return {0, given, DecodeStatus::member_end};
        }
        if (taken == 0 && given == 0) return {0, 0, DecodeStatus::stalled};
        return {taken, given, DecodeStatus::progress};
    }

    std::size_t magic_size() const override { return 0; }  // one stream, to the input's end
    bool starts_member(const unsigned char*) const override { return false; }
    bool start_next_member() override { return false; }

    void report_failure(Messages& messages) const override {
        messages.say(Msg::compress_error, error_ != nullptr ? error_ : "damaged data");
    }

   private:
    bool start() {
        if (header_[0] != 0x1F || header_[1] != 0x9D) return fail("not a .Z stream");
        widest_ = header_[2] & WIDTH_MASK;
        if (widest_ < FIRST_WIDTH || widest_ > WIDEST) return fail("unsupported code width");
        block_mode_ = (header_[2] & BLOCK_MODE) != 0;
        reset_table();
        return true;
    }

    void reset_table() {
        width_ = FIRST_WIDTH;
        next_code_ = block_mode_ ? CLEAR + 1 : LITERALS;
        previous_ = -1;
    }

    bool fail(const char* why) {
        error_ = why;
        return false;
    }

    // Skips the rest of the group that the codes since the last change began.
    void end_group() {
        const unsigned rest =
            (CODES_PER_GROUP - codes_in_group_ % CODES_PER_GROUP) % CODES_PER_GROUP;
        skip_bits_ = rest * width_;
        codes_in_group_ = 0;
    }

    // Drops skip_bits_ bits, from those held and then from the input. Returns false when
    // more input is needed.
    bool skip(const unsigned char* in, std::size_t in_len, std::size_t* taken) {
        if (bit_count_ > 0) {
            const unsigned n = std::min(skip_bits_, bit_count_);
            bits_ = n < 32 ? bits_ >> n : 0;
            bit_count_ -= n;
            skip_bits_ -= n;
            return true;
        }
        if (*taken == in_len) return false;
        const std::size_t whole = std::min<std::size_t>(skip_bits_ / 8, in_len - *taken);
        if (whole > 0) {
            *taken += whole;
            skip_bits_ -= static_cast<unsigned>(whole * 8);
            return true;
        }
        bits_ = in[(*taken)++];
        bit_count_ = 8;
        return true;
    }

    // Decodes `code` into string_ and adds the table's next entry.
    bool take_code(unsigned code) {
        if (block_mode_ && code == CLEAR) {
            end_group();
            reset_table();
            return true;
        }
        std::size_t start = string_.size();
        unsigned walk = code;
        if (previous_ < 0) {
            if (code >= LITERALS) return fail("damaged data");
        } else if (code >= next_code_) {
            // The entry being made: the previous string and its own first byte.
            if (code > next_code_) return fail("damaged data");
            string_[--start] = first_byte_;
            walk = static_cast<unsigned>(previous_);
        }
        // Each entry's prefix is an older entry: the walk ends within the table's size.
        while (walk >= LITERALS) {
            string_[--start] = suffix_[walk];
            walk = prefix_[walk];
        }
        first_byte_ = static_cast<unsigned char>(walk);
        string_[--start] = first_byte_;
        string_next_ = start;
        string_end_ = string_.size();
        const unsigned table_end = 1u << widest_;
        if (previous_ >= 0 && next_code_ < table_end) {
            prefix_[next_code_] = static_cast<uint16_t>(previous_);
            suffix_[next_code_] = first_byte_;
            ++next_code_;
        }
        previous_ = static_cast<int>(code);
        // The table has filled this width's codes: the next code is one bit wider.
        if (next_code_ >= (1u << width_) && width_ < widest_) {
            end_group();
            ++width_;
        }
        return true;
    }

    std::vector<uint16_t> prefix_;       // each entry: the code of its string less the last byte
    std::vector<unsigned char> suffix_;  // and that last byte
    std::vector<unsigned char> string_;  // a decoded string at its end: [string_next_, string_end_)
    std::size_t string_next_ = 0;
    std::size_t string_end_ = 0;
    unsigned char header_[HEADER_SIZE] = {};
    std::size_t header_len_ = 0;
    unsigned widest_ = WIDEST;
    bool block_mode_ = false;
    unsigned width_ = FIRST_WIDTH;
    unsigned next_code_ = LITERALS;  // the code the next table entry gets
    int previous_ = -1;              // the last code, or -1 at the start and after a clear
    unsigned char first_byte_ = 0;   // the first byte of the last code's string
    uint32_t bits_ = 0;              // bit_count_ bits of input not yet taken, low bits first
    unsigned bit_count_ = 0;
    unsigned codes_in_group_ = 0;  // codes read since the width last changed
    unsigned skip_bits_ = 0;       // padding still to drop
    const char* error_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> make_compress_decoder() {
    return std::make_unique<CompressDecoder>();
}
