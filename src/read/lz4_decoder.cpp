#include "read/lz4_decoder.h"

#include "codec/lz4_library.h"
#include "common/messages.h"

namespace {

constexpr std::size_t LZ4_MAGIC_SIZE = 4;

// A frame (little-endian 0x184D2204) or a skippable frame (0x184D2A50 to 0x184D2A5F).
bool is_frame_magic(const unsigned char* bytes) {
    const bool frame = bytes[0] == 0x04 && bytes[1] == 0x22 && bytes[2] == 0x4D && bytes[3] == 0x18;
    const bool skippable =
        (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D && bytes[3] == 0x18;
    return frame || skippable;
}

class Lz4Decoder final : public Decoder {
   public:
    Lz4Decoder() : load_(load_lz4_library(&lz4_)) {
        if (!load_.loaded) return;  // the first decode fails, and says why
        if (lz4_.LZ4F_isError(lz4_.LZ4F_createDecompressionContext(&context_, LZ4F_VERSION))) {
            context_ = nullptr;
            out_of_memory_ = true;
        }
    }

    ~Lz4Decoder() override {
        if (context_ != nullptr) (void)lz4_.LZ4F_freeDecompressionContext(context_);
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (context_ == nullptr || error_ != nullptr) return {0, 0, DecodeStatus::failed};
        std::size_t produced = out_len;
        std::size_t consumed = in_len;
        // A call without input still gives out what liblz4 holds decoded.
        const std::size_t rc =
            lz4_.LZ4F_decompress(context_, out, &produced, in, &consumed, nullptr);
        if (lz4_.LZ4F_isError(rc)) {
            error_ = lz4_.LZ4F_getErrorName(rc);
            return {consumed, produced, DecodeStatus::failed};
        }
        // 0: the frame is decoded, checked and all of it given out.
        if (rc == 0) return {consumed, produced, DecodeStatus::member_end};
        if (consumed == 0 && produced == 0) return {0, 0, DecodeStatus::stalled};
        return {consumed, produced, DecodeStatus::progress};
    }

    std::size_t magic_size() const override { return LZ4_MAGIC_SIZE; }

    bool starts_member(const unsigned char* bytes) const override { return is_frame_magic(bytes); }

    // After a whole frame liblz4 is ready for the next.
    bool start_next_member() override { return context_ != nullptr; }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "lz4", messages);
        } else if (out_of_memory_) {
            messages.say(Msg::codec_out_of_memory, "lz4");
        } else {
            messages.say(Msg::lz4_error, error_ != nullptr ? error_ : "damaged data");
        }
    }

   private:
    Lz4Library lz4_;
    LibraryLoad load_;
    LZ4F_dctx* context_ = nullptr;
    bool out_of_memory_ = false;
    const char* error_ = nullptr;  // liblz4's name of the failure
};

}  // namespace

std::unique_ptr<Decoder> make_lz4_decoder() {
    return std::make_unique<Lz4Decoder>();
}
