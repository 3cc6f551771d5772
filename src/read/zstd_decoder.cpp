#include "read/zstd_decoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstdint>

#include "common/messages.h"
#include "common/size_text.h"

namespace {

constexpr std::size_t ZSTD_MAGIC_SIZE = 4;
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xB5, 0x2F, 0xFD};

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
        if (context_ == nullptr) return;
        const std::size_t rc = ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window_log_);
        if (ZSTD_isError(rc)) error_ = rc;
    }

    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (context_ == nullptr || ZSTD_isError(error_)) return {0, 0, DecodeStatus::failed};
        const unsigned char none = 0;  // an address for a buffer of nothing
        ZSTD_inBuffer input{in_len > 0 ? in : &none, in_len, 0};
        ZSTD_outBuffer output{out, out_len, 0};
        const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
        if (ZSTD_isError(rc)) {
            error_ = rc;
            return {input.pos, output.pos, DecodeStatus::failed};
        }
        // 0: the frame is decoded, its checksum verified, and all of it given out.
        if (rc == 0) return {input.pos, output.pos, DecodeStatus::member_end};
        if (input.pos == 0 && output.pos == 0) return {0, 0, DecodeStatus::stalled};
        return {input.pos, output.pos, DecodeStatus::progress};
    }

    std::size_t magic_size() const override { return ZSTD_MAGIC_SIZE; }

    bool starts_member(const unsigned char* bytes) const override {
        bool frame = true;
        for (std::size_t i = 0; i < ZSTD_MAGIC_SIZE; ++i) {
            if (bytes[i] != ZSTD_MAGIC[i]) frame = false;
        }
        // A skippable frame: the little-endian magic 0x184D2A50 to 0x184D2A5F.
        const bool skippable =
            (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D && bytes[3] == 0x18;
        return frame || skippable;
    }

    bool start_next_member() override {
        // After a whole frame the context is ready for the next; this only makes sure.
        const std::size_t rc = ZSTD_DCtx_reset(context_, ZSTD_reset_session_only);
        if (ZSTD_isError(rc)) error_ = rc;
        return !ZSTD_isError(rc);
    }

    void report_failure(Messages& messages) const override {
        if (context_ == nullptr || ZSTD_getErrorCode(error_) == ZSTD_error_memory_allocation) {
            messages.say(Msg::codec_out_of_memory, "zstd");
        } else if (ZSTD_getErrorCode(error_) == ZSTD_error_frameParameter_windowTooLarge) {
            char limit[32];
            size_text(uint64_t{1} << window_log_, limit, sizeof limit);
            messages.say(Msg::zstd_window_limit, limit);
        } else {
            messages.say(Msg::zstd_error, ZSTD_getErrorName(error_));
        }
    }

   private:
    ZSTD_DCtx* context_;
    int window_log_;         // the largest window accepted: 2^window_log_ bytes
    std::size_t error_ = 0;  // libzstd's result of the last failure
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_decoder(const DecoderLimits& limits) {
    return std::make_unique<ZstdDecoder>(limits.memory_bytes);
}
