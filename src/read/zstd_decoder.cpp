#include "read/zstd_decoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/messages.h"
#include "common/size_text.h"

namespace {

constexpr std::size_t ZSTD_MAGIC_SIZE = 4;
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xB5, 0x2F, 0xFD};
// Magic, descriptor, window, dictionary id and content size at their largest.
constexpr std::size_t FRAME_HEADER_MAX = 18;

// A frame of today's format or a skippable frame (little-endian 0x184D2A50 to 0x184D2A5F).
// libzstd also reads the frames of its old versions, which the format does not count.
bool is_frame_magic(const unsigned char* bytes) {
    const bool frame = std::memcmp(bytes, ZSTD_MAGIC, ZSTD_MAGIC_SIZE) == 0;
    const bool skippable =
        (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D && bytes[3] == 0x18;
    return frame || skippable;
}

// The largest power of two not above `bytes`, as a window log within libzstd's bounds.
int window_log_for(std::size_t bytes) {
    int log = 0;
    while (log < 63 && (static_cast<uint64_t>(2) << log) <= bytes) {
        ++log;
    }
    const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    if (!ZSTD_isError(bounds.error)) {
        if (log < bounds.lowerBound) log = bounds.lowerBound;
        if (log > bounds.upperBound) log = bounds.upperBound;
    }
    return log;
}

class ZstdDecoder final : public Decoder {
   public:
    explicit ZstdDecoder(std::size_t largest_window)
        : context_(ZSTD_createDCtx()), window_log_(window_log_for(largest_window)) {
        if (context_ == nullptr) {
            error_ = ZSTD_error_memory_allocation;
            return;
        }
        fail_on(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window_log_));
    }

    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (error_ != ZSTD_error_no_error) return {0, 0, DecodeStatus::failed};
        std::size_t taken = 0;
        if (magic_len_ < ZSTD_MAGIC_SIZE) {
            // The frame's magic is held here until it is whole: libzstd sees no other.
            taken = std::min(ZSTD_MAGIC_SIZE - magic_len_, in_len);
            if (taken > 0) std::memcpy(header_ + magic_len_, in, taken);
            magic_len_ += taken;
            header_len_ = magic_len_;
            if (magic_len_ < ZSTD_MAGIC_SIZE) {
                return {taken, 0, taken > 0 ? DecodeStatus::progress : DecodeStatus::stalled};
            }
            if (!is_frame_magic(header_)) {
                error_ = ZSTD_error_prefix_unknown;
                return {taken, 0, DecodeStatus::failed};
            }
            ZSTD_inBuffer magic{header_, ZSTD_MAGIC_SIZE, 0};
            ZSTD_outBuffer none{out, out_len, 0};
            // A header is taken whole into libzstd's own buffer: no output, no end yet.
            if (fail_on(ZSTD_decompressStream(context_, &none, &magic)) ||
                magic.pos != ZSTD_MAGIC_SIZE) {
                if (error_ == ZSTD_error_no_error) error_ = ZSTD_error_GENERIC;
                return {taken, 0, DecodeStatus::failed};
            }
        }
        const unsigned char nothing = 0;  // an address for a buffer of nothing
        ZSTD_inBuffer input{in_len > taken ? in + taken : &nothing, in_len - taken, 0};
        ZSTD_outBuffer output{out, out_len, 0};
        const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
        if (input.pos > 0) keep_header(in + taken, input.pos);
        frame_produced_ += output.pos;
        const std::size_t consumed = taken + input.pos;
        if (fail_on(rc)) return {consumed, output.pos, DecodeStatus::failed};
        // 0: the frame is decoded, its checksum verified, and all of it given out.
        if (rc == 0) {
            if (!content_size_agrees()) {
                error_ = ZSTD_error_corruption_detected;
                return {consumed, output.pos, DecodeStatus::failed};
            }
            return {consumed, output.pos, DecodeStatus::member_end};
        }
        if (consumed == 0 && output.pos == 0) return {0, 0, DecodeStatus::stalled};
        return {consumed, output.pos, DecodeStatus::progress};
    }

    std::size_t magic_size() const override { return ZSTD_MAGIC_SIZE; }

    bool starts_member(const unsigned char* bytes) const override { return is_frame_magic(bytes); }

    bool start_next_member() override {
        magic_len_ = 0;
        header_len_ = 0;
        frame_produced_ = 0;
        // After a whole frame the context is ready for the next; this only makes sure.
        return !fail_on(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
    }

    void report_failure(Messages& messages) const override {
        if (error_ == ZSTD_error_memory_allocation) {
            messages.say(Msg::codec_out_of_memory, "zstd");
        } else if (error_ == ZSTD_error_frameParameter_windowTooLarge) {
            char limit[32];
            size_text(uint64_t{1} << window_log_, limit, sizeof limit);
            messages.say(Msg::zstd_window_limit, limit);
        } else {
            messages.say(Msg::zstd_error, ZSTD_getErrorString(error_));
        }
    }

   private:
    // Keeps libzstd's failure from `rc`, if it is one. Returns whether it was.
    bool fail_on(std::size_t rc) {
        if (!ZSTD_isError(rc)) return false;
        error_ = ZSTD_getErrorCode(rc);
        return true;
    }

    // Keeps the first bytes of the frame, up to its largest header.
    void keep_header(const unsigned char* bytes, std::size_t count) {
        const std::size_t n = std::min(count, FRAME_HEADER_MAX - header_len_);
        if (n > 0) std::memcpy(header_ + header_len_, bytes, n);
        header_len_ += n;
    }

    // Whether the frame gave as many bytes as its header says it holds, when it says.
    // (libzstd checks this when it decodes a frame in one pass, not in pieces.)
    bool content_size_agrees() const {
        const unsigned long long size = ZSTD_getFrameContentSize(header_, header_len_);
        if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return true;
        return size == frame_produced_;
    }

    ZSTD_DCtx* context_;
    int window_log_;  // the largest window accepted: 2^window_log_ bytes
    ZSTD_ErrorCode error_ = ZSTD_error_no_error;
    unsigned char header_[FRAME_HEADER_MAX];  // the frame's first bytes
    std::size_t header_len_ = 0;
    std::size_t magic_len_ = 0;    // bytes of header_ that are the magic, up to 4
    uint64_t frame_produced_ = 0;  // bytes the frame gave so far
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_decoder(const DecoderLimits& limits) {
    return std::make_unique<ZstdDecoder>(limits.memory_bytes);
}
