#include "read/lzip_decoder.h"

#include <algorithm>

#include "codec/lzip_library.h"
#include "common/messages.h"

namespace {

// lzlib takes and gives ints: no call asks for more than this.
constexpr std::size_t LARGEST_CALL = std::size_t{1} << 30;

std::size_t at_most_call(std::size_t n) {
    return n < LARGEST_CALL ? n : LARGEST_CALL;
}

class LzipDecoder final : public Decoder {
   public:
    LzipDecoder() : load_(load_lzip_library(&lzip_)) {
        if (!load_.loaded) return;  // the first decode fails, and says why
        decoder_ = lzip_.LZ_decompress_open();
        if (decoder_ == nullptr || lzip_.LZ_decompress_errno(decoder_) != LZ_ok)
            error_ = LZ_mem_error;
    }

    ~LzipDecoder() override {
        if (decoder_ != nullptr) (void)lzip_.LZ_decompress_close(decoder_);
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (!load_.loaded || error_ != LZ_ok) return {0, 0, DecodeStatus::failed};
        std::size_t consumed = 0;
        if (in_len > 0) {
            const int room = lzip_.LZ_decompress_write_size(decoder_);
            const std::size_t n = at_most_call(room > 0 ? static_cast<std::size_t>(room) : 0);
            const int wrote =
                lzip_.LZ_decompress_write(decoder_, in, static_cast<int>(std::min(n, in_len)));
            if (wrote < 0) return fail(0, 0);
            consumed = static_cast<std::size_t>(wrote);
        } else if (!finishing_) {
            // A call without input: the input is over.
            finishing_ = true;
            if (lzip_.LZ_decompress_finish(decoder_) < 0) return fail(0, 0);
        }
        const int got =
            lzip_.LZ_decompress_read(decoder_, out, static_cast<int>(at_most_call(out_len)));
        if (got < 0) {
            // What follows the last whole member and is no member: lzip ignores it.
            if (ended_member_ && lzip_.LZ_decompress_errno(decoder_) == LZ_header_error) {
                return {in_len, 0, DecodeStatus::member_end};
            }
            return fail(consumed, 0);
        }
        const auto produced = static_cast<std::size_t>(got);
        if (lzip_.LZ_decompress_member_finished(decoder_) == 1) ended_member_ = true;
        if (produced == 0 && finishing_ && lzip_.LZ_decompress_finished(decoder_) == 1) {
            return {consumed, 0, DecodeStatus::member_end};
        }
        if (consumed == 0 && produced == 0) return {0, 0, DecodeStatus::stalled};
        return {consumed, produced, DecodeStatus::progress};
    }

    std::size_t magic_size() const override { return 0; }  // nothing follows the one member
    bool starts_member(const unsigned char*) const override { return false; }
    bool start_next_member() override { return false; }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "lzip", messages);
        } else if (error_ == LZ_mem_error) {
            messages.say(Msg::codec_out_of_memory, "lzip");
        } else {
            messages.say(Msg::lzip_error, lzip_.LZ_strerror(error_));
        }
    }

   private:
    DecodeStep fail(std::size_t consumed, std::size_t produced) {
        error_ = lzip_.LZ_decompress_errno(decoder_);
        if (error_ == LZ_ok) error_ = LZ_library_error;
        return {consumed, produced, DecodeStatus::failed};
    }

    LzipLibrary lzip_;
    LibraryLoad load_;
    LZ_Decoder* decoder_ = nullptr;
    LZ_Errno error_ = LZ_ok;
    bool finishing_ = false;     // the input is over: LZ_decompress_finish() was called
    bool ended_member_ = false;  // at least one member was decoded whole
};

}  // namespace

std::unique_ptr<Decoder> make_lzip_decoder() {
    return std::make_unique<LzipDecoder>();
}
