// Compressed input decoded on demand: a decoder between a raw source and the reader.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/decoder.h"

/// Size of the holding area for compressed input.
inline constexpr std::size_t DECODE_INPUT_SIZE = 16384;

/// Decodes the bytes of `raw` with one decoder, member after member. A member is followed
/// by another when the bytes after it begin one (Decoder::starts_member); anything else after
/// the last member is ignored.
class DecodingSource : public ByteSource {
   public:
    DecodingSource(ByteSource& raw, std::unique_ptr<Decoder> decoder, Messages& messages);

    /// Reads exactly `count` decoded bytes, fewer (0 when nothing came) when no more output
    /// can come. Output decoded before a failure is delivered first; the read after it
    /// writes the failure's message and returns -1.
    long read(void* buffer, std::size_t count) override;

    /// Decodes what is left of the input to its end, so that every member's check value is
    /// verified. Returns true when the stream ended whole, or false after writing a message
    /// (damaged stream, or input that ended before the stream did).
    bool finish() override;

    /// Decodes on (at most `limit` bytes): a damaged stream writes its decoder's message, one
    /// that ends before its end "unexpected end of compressed input".
    bool explain_failure(uint64_t limit) override;

    /// Notes in `starts` where each member after the first begins: its decoded offset and
    /// the offset of its first compressed byte in the raw source (an index's checkpoints).
    void note_member_starts(std::vector<std::pair<int64_t, int64_t>>* starts) {
        member_starts_ = starts;
    }

    /// The raw bytes the decoder has taken: those read but still held are not counted.
    uint64_t origin_bytes() const override { return raw_.origin_bytes() - held_; }
    int64_t origin_size() const override { return raw_.origin_size(); }
    int descriptor() const override { return raw_.descriptor(); }

   private:
    long decode_into(unsigned char* out, std::size_t count);
    long refill();
    void drain(unsigned char* out, std::size_t count, std::size_t* delivered);
    int next_member();
    long fail();

    ByteSource& raw_;
    std::unique_ptr<Decoder> decoder_;
    Messages& messages_;
    std::unique_ptr<unsigned char[]> input_;  // holding area of DECODE_INPUT_SIZE bytes
    std::size_t next_ = 0;                    // input_[next_, next_ + held_) is not yet decoded
    std::size_t held_ = 0;
    bool input_ended_ = false;    // a read reported the end of input; none is made again
    bool member_start_ = true;    // the next decode call sees the first bytes of a member
    bool stream_done_ = false;    // the last member has ended: no more output
    bool decode_failed_ = false;  // the decoder failed; its message is written at the next read
    bool failure_reported_ = false;
    bool fetch_failed_ = false;  // a read of the raw source failed
    std::vector<std::pair<int64_t, int64_t>>* member_starts_ = nullptr;
    int64_t taken_ = 0;  // compressed bytes the decoder has taken
    int64_t given_ = 0;  // decoded bytes it has given
};
