#include "read/lzma_decoder.h"

#include <cstdint>

#include "codec/xz_library.h"
#include "common/messages.h"
#include "common/size_text.h"

namespace {

class LzmaDecoder final : public Decoder {
   public:
    explicit LzmaDecoder(uint64_t memory_limit)
        : load_(load_xz_library(&xz_)), memory_limit_(memory_limit > 0 ? memory_limit : 1) {
        if (!load_.loaded) return;  // the first decode fails, and says why
        error_ = xz_.lzma_alone_decoder(&stream_, memory_limit_);
    }

    ~LzmaDecoder() override {
        if (load_.loaded) xz_.lzma_end(&stream_);
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (!load_.loaded || error_ != LZMA_OK) return {0, 0, DecodeStatus::failed};
        stream_.next_in = in;
        stream_.avail_in = in_len;
        stream_.next_out = out;
        stream_.avail_out = out_len;
        const lzma_ret rc = xz_.lzma_code(&stream_, LZMA_RUN);
        const std::size_t consumed = in_len - stream_.avail_in;
        const std::size_t produced = out_len - stream_.avail_out;
        switch (rc) {
            case LZMA_OK:
                break;
            case LZMA_STREAM_END:
                return {consumed, produced, DecodeStatus::member_end};
            case LZMA_BUF_ERROR:  // no progress was possible
                return {consumed, produced, DecodeStatus::stalled};
            default:
                error_ = rc;
                return {consumed, produced, DecodeStatus::failed};
        }
        if (consumed == 0 && produced == 0) return {0, 0, DecodeStatus::stalled};
        return {consumed, produced, DecodeStatus::progress};
    }

    std::size_t magic_size() const override { return 0; }  // one stream, nothing after it
    bool starts_member(const unsigned char*) const override { return false; }
    bool start_next_member() override { return false; }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "lzma", messages);
            return;
        }
        switch (error_) {
            case LZMA_MEM_ERROR:
                messages.say(Msg::codec_out_of_memory, "lzma");
                break;
            case LZMA_MEMLIMIT_ERROR: {
                char limit[32];
                size_text(memory_limit_, limit, sizeof limit);
                messages.say(Msg::lzma_memory_limit, limit);
                break;
            }
            default:
                messages.say(Msg::lzma_data_error);
                break;
        }
    }

   private:
    XzLibrary xz_;
    LibraryLoad load_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    uint64_t memory_limit_;
    lzma_ret error_ = LZMA_OK;
};

}  // namespace

std::unique_ptr<Decoder> make_lzma_decoder(const DecoderLimits& limits) {
    return std::make_unique<LzmaDecoder>(limits.memory_bytes);
}
