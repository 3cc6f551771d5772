#include "read/zstd_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/zstd_library.h"
#include "common/messages.h"
#include "common/size_text.h"

namespace {

constexpr std::size_t ZSTD_MAGIC_SIZE = 4;
constexpr unsigned char ZSTD_MAGIC[] = {0x28, 0xB5, 0x2F, 0xFD};
// Magic, descriptor, window, dictionary id and content size at their largest.
constexpr std::size_t FRAME_HEADER_MAX = 18;
constexpr std::size_t SKIPPABLE_HEADER = 8;  // magic and content size

// The size of a frame header whose descriptor byte is `descriptor`.
std::size_t frame_header_size(unsigned char descriptor) {
    constexpr std::size_t DICTIONARY_ID_SIZES[] = {0, 1, 2, 4};
    constexpr std::size_t CONTENT_SIZE_SIZES[] = {0, 2, 4, 8};
    const bool single_segment = (descriptor & 0x20) != 0;
    const unsigned content_flag = descriptor >> 6;
    std::size_t size = ZSTD_MAGIC_SIZE + 1 + (single_segment ? 0 : 1);
    size += DICTIONARY_ID_SIZES[descriptor & 3];
    size += content_flag == 0 && single_segment ? 1 : CONTENT_SIZE_SIZES[content_flag];
    return size;
}

// A frame of today's format or a skippable frame (little-endian 0x184D2A50 to 0x184D2A5F).
// libzstd also reads the frames of its old versions, which the format does not count.
bool is_frame_magic(const unsigned char* bytes) {
    const bool frame = std::memcmp(bytes, ZSTD_MAGIC, ZSTD_MAGIC_SIZE) == 0;
    const bool skippable =
        (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D && bytes[3] == 0x18;
    return frame || skippable;
}

// The largest power of two not above `bytes`, as a window log within libzstd's bounds.
int window_log_for(const ZstdLibrary& zstd, std::size_t bytes) {
    int log = 0;
    while (log < 63 && (static_cast<uint64_t>(2) << log) <= bytes) {
        ++log;
    }
    const ZSTD_bounds bounds = zstd.ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    if (!zstd.ZSTD_isError(bounds.error)) {
        if (log < bounds.lowerBound) log = bounds.lowerBound;
        if (log > bounds.upperBound) log = bounds.upperBound;
    }
    return log;
}

class ZstdDecoder final : public Decoder {
   public:
    explicit ZstdDecoder(std::size_t largest_window) : load_(load_zstd_library(&zstd_)) {
        if (!load_.loaded) {
            error_ = ZSTD_error_GENERIC;  // the first decode fails, and says why
            return;
        }
        context_ = zstd_.ZSTD_createDCtx();
        window_log_ = window_log_for(zstd_, largest_window);
        if (context_ == nullptr) {
            error_ = ZSTD_error_memory_allocation;
            return;
        }
        fail_on(zstd_.ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window_log_));
    }

    ~ZstdDecoder() override {
        if (context_ != nullptr) zstd_.ZSTD_freeDCtx(context_);
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (error_ != ZSTD_error_no_error) return {0, 0, DecodeStatus::failed};
        if (header_len_ < header_size_) return take_header(in, in_len, out, out_len);
        const unsigned char nothing = 0;  // an address for a buffer of nothing
        ZSTD_inBuffer input{in_len > 0 ? in : &nothing, in_len, 0};
        return run(&input, 0, out, out_len);
    }

    std::size_t magic_size() const override { return ZSTD_MAGIC_SIZE; }

    bool starts_member(const unsigned char* bytes) const override { return is_frame_magic(bytes); }

    bool start_next_member() override {
        header_len_ = 0;
        header_size_ = ZSTD_MAGIC_SIZE;
        frame_produced_ = 0;
        if (context_ == nullptr) return false;
        // After a whole frame the context is ready for the next; this only makes sure.
        return !fail_on(zstd_.ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
    }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "zstd", messages);
        } else if (error_ == ZSTD_error_memory_allocation) {
            messages.say(Msg::codec_out_of_memory, "zstd");
        } else if (error_ == ZSTD_error_frameParameter_windowTooLarge) {
            char limit[32];
            size_text(uint64_t{1} << window_log_, limit, sizeof limit);
            messages.say(Msg::zstd_window_limit, limit);
        } else {
            messages.say(Msg::zstd_error, zstd_.ZSTD_getErrorString(error_));
        }
    }

   private:
    // Keeps libzstd's failure from `rc`, if it is one. Returns whether it was.
    bool fail_on(std::size_t rc) {
        if (!zstd_.ZSTD_isError(rc)) return false;
        error_ = zstd_.ZSTD_getErrorCode(rc);
        return true;
    }

    // Gathers the frame's header here and hands it to libzstd whole and alone. libzstd
    // sees no frame but today's and skippable ones. Given a header in parts, or a whole
    // frame at once, libzstd may take its one-pass path, which judges some damage
    // otherwise than its streaming path, and reads from the start of the bytes of the
    // call, not of the frame: so it always decodes in its streaming way here.
    DecodeStep take_header(const unsigned char* in, std::size_t in_len, unsigned char* out,
                           std::size_t out_len) {
        std::size_t taken = 0;
        while (header_len_ < header_size_ && taken < in_len) {
            const std::size_t n = std::min(header_size_ - header_len_, in_len - taken);
            std::memcpy(header_ + header_len_, in + taken, n);
            header_len_ += n;
            taken += n;
            if (header_len_ == ZSTD_MAGIC_SIZE) {
                if (!is_frame_magic(header_)) {
                    error_ = ZSTD_error_prefix_unknown;
                    return {taken, 0, DecodeStatus::failed};
                }
                header_size_ = header_[0] == ZSTD_MAGIC[0] ? ZSTD_MAGIC_SIZE + 1 : SKIPPABLE_HEADER;
            } else if (header_len_ == ZSTD_MAGIC_SIZE + 1 && header_[0] == ZSTD_MAGIC[0]) {
                header_size_ = frame_header_size(header_[ZSTD_MAGIC_SIZE]);
            }
        }
        if (header_len_ < header_size_) {
            return {taken, 0, taken > 0 ? DecodeStatus::progress : DecodeStatus::stalled};
        }
        // The header alone: libzstd cannot find a whole frame in it, so it decodes the
        // frame in its streaming way, whatever comes after.
        ZSTD_inBuffer header{header_, header_len_, 0};
        const DecodeStep start = run(&header, header_len_, out, out_len);
        if (start.status == DecodeStatus::failed || start.status == DecodeStatus::member_end) {
            return {taken, start.produced, start.status};
        }
        if (header.pos < header_len_) {
            error_ = ZSTD_error_GENERIC;  // libzstd takes a whole header at once
            return {taken, start.produced, DecodeStatus::failed};
        }
        if (taken == in_len || start.produced == out_len) {
            return {taken, start.produced, DecodeStatus::progress};
        }
        ZSTD_inBuffer rest{in + taken, in_len - taken, 0};
        const DecodeStep step = run(&rest, 0, out + start.produced, out_len - start.produced);
        const DecodeStatus status =
            step.status == DecodeStatus::stalled ? DecodeStatus::progress : step.status;
        return {taken + step.consumed, start.produced + step.produced, status};
    }

    // One call of libzstd over `input`, whose first `held` bytes were taken before.
    DecodeStep run(ZSTD_inBuffer* input, std::size_t held, unsigned char* out,
                   std::size_t out_len) {
        ZSTD_outBuffer output{out, out_len, 0};
        const std::size_t rc = zstd_.ZSTD_decompressStream(context_, &output, input);
        frame_produced_ += output.pos;
        const std::size_t consumed = input->pos > held ? input->pos - held : 0;
        if (fail_on(rc)) return {consumed, output.pos, DecodeStatus::failed};
        // 0: the frame is decoded, its checksum verified, and all of it given out.
        if (rc == 0) {
            if (!content_size_agrees()) {
                error_ = ZSTD_error_corruption_detected;
                return {consumed, output.pos, DecodeStatus::failed};
            }
            return {consumed, output.pos, DecodeStatus::member_end};
        }
        if (input->pos == 0 && output.pos == 0) return {0, 0, DecodeStatus::stalled};
        return {consumed, output.pos, DecodeStatus::progress};
    }

    // Whether the frame gave as many bytes as its header says it holds, when it says.
    // (libzstd checks this when it decodes a frame in one pass, not in pieces.)
    bool content_size_agrees() const {
        const unsigned long long size = zstd_.ZSTD_getFrameContentSize(header_, header_len_);
        if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return true;
        return size == frame_produced_;
    }

    ZstdLibrary zstd_;
    LibraryLoad load_;
    ZSTD_DCtx* context_ = nullptr;
    int window_log_ = 0;  // the largest window accepted: 2^window_log_ bytes
    ZSTD_ErrorCode error_ = ZSTD_error_no_error;
    unsigned char header_[FRAME_HEADER_MAX];  // the frame's header, as it comes
    std::size_t header_len_ = 0;
    std::size_t header_size_ = ZSTD_MAGIC_SIZE;  // its size, as far as known yet
    uint64_t frame_produced_ = 0;                // bytes the frame gave so far
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_decoder(const DecoderLimits& limits) {
    return std::make_unique<ZstdDecoder>(limits.memory_bytes);
}
