#include "read/xz_decoder.h"

#include <algorithm>
#include <cstdint>

#include "codec/xz_library.h"
#include "common/messages.h"
#include "common/size_text.h"

namespace {

constexpr unsigned char XZ_MAGIC[] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
constexpr unsigned PADDING_UNIT = 4;  // stream padding comes in multiples of 4 bytes
constexpr int MOST_THREADS = 64;

class XzDecoder final : public Decoder {
   public:
    XzDecoder(uint64_t memory_limit, uint32_t threads)
        : load_(load_xz_library(&xz_)),
          // liblzma takes a limit of 0 as 1: no stream fits either way.
          memory_limit_(memory_limit > 0 ? memory_limit : 1),
          threads_(threads) {}

    ~XzDecoder() override {
        if (load_.loaded) xz_.lzma_end(&stream_);
    }

    bool start_stream() {
        phase_ = Phase::stream;
        started_ = false;
        if (!load_.loaded) return false;  // the first decode fails, and says why
        lzma_ret rc;
        if (threads_ > 1) {
            // The blocks of a stream of several (xz -T0, and this program's) decode side by
            // side; a stream of one block, or one whose blocks need more memory than the
            // limit, is decoded in one thread by the same decoder.
            lzma_mt mt{};
            mt.flags = LZMA_TELL_UNSUPPORTED_CHECK;
            mt.threads = threads_;
            mt.timeout = 0;  // lzma_code() returns only when it made progress
            mt.memlimit_threading = memory_limit_;
            mt.memlimit_stop = memory_limit_;
            rc = xz_.lzma_stream_decoder_mt(&stream_, &mt);
        } else {
            rc = xz_.lzma_stream_decoder(&stream_, memory_limit_, LZMA_TELL_UNSUPPORTED_CHECK);
        }
        started_ = rc == LZMA_OK;
        error_ = rc;
        return started_;
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (phase_ == Phase::stream) return decode_stream(in, in_len, out, out_len);
        return take_padding(in, in_len, out, out_len);
    }

    std::size_t magic_size() const override { return sizeof XZ_MAGIC; }

    bool starts_member(const unsigned char* bytes) const override {
        // More padding, when a call without input ended the member inside it.
        if (bytes[0] == 0) return padding_open_;
        if (padding_ % PADDING_UNIT != 0) return false;  // what follows is not padding
        for (std::size_t i = 0; i < sizeof XZ_MAGIC; ++i) {
            if (bytes[i] != XZ_MAGIC[i]) return false;
        }
        return true;
    }

    bool start_next_member() override {
        if (padding_open_) {
            // The padding goes on, or the next stream's first byte comes.
            padding_open_ = false;
            continuing_ = true;
            return true;
        }
        return start_stream();
    }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "xz", messages);
            return;
        }
        switch (error_) {
            case LZMA_MEM_ERROR:
                messages.say(Msg::codec_out_of_memory, "xz");
                break;
            case LZMA_MEMLIMIT_ERROR: {
                char limit[32];
                size_text(memory_limit_, limit, sizeof limit);
                messages.say(Msg::xz_memory_limit, limit);
                break;
            }
            case LZMA_OPTIONS_ERROR:
                messages.say(Msg::xz_unsupported_options);
                break;
            case LZMA_UNSUPPORTED_CHECK:
                messages.say(Msg::xz_unsupported_check);
                break;
            default:
                messages.say(Msg::xz_data_error);
                break;
        }
    }

   private:
    enum class Phase {
        stream,   // inside a stream: liblzma's
        padding,  // after a stream: zero bytes
    };

    DecodeStep decode_stream(const unsigned char* in, std::size_t in_len, unsigned char* out,
                             std::size_t out_len) {
        if (!started_) return {0, 0, DecodeStatus::failed};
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
            case LZMA_STREAM_END: {
                // The check is verified: what follows may be padding, in this call too.
                phase_ = Phase::padding;
                padding_ = 0;
                continuing_ = false;
                if (consumed == in_len && consumed + produced > 0) {
                    return {consumed, produced, DecodeStatus::progress};
                }
                const DecodeStep rest = take_padding(in + consumed, in_len - consumed, out, 0);
                return {consumed + rest.consumed, produced, rest.status};
            }
            case LZMA_BUF_ERROR:  // no progress was possible
                return {consumed, produced, DecodeStatus::stalled};
            default:
                error_ = rc;
                return {consumed, produced, DecodeStatus::failed};
        }
        if (consumed == 0 && produced == 0) return {0, 0, DecodeStatus::stalled};
        return {consumed, produced, DecodeStatus::progress};
    }

    // Takes the zero bytes after a stream. `out` is passed on when the next stream begins.
    DecodeStep take_padding(const unsigned char* in, std::size_t in_len, unsigned char* out,
                            std::size_t out_len) {
        std::size_t i = 0;
        while (i < in_len && in[i] == 0) {
            ++i;
        }
        padding_ = static_cast<unsigned>((padding_ + i) % PADDING_UNIT);
        if (i > 0) continuing_ = false;
        if (i < in_len) {
            if (!continuing_ || out_len == 0) return {i, 0, DecodeStatus::member_end};
            // starts_member() saw the next stream's magic here.
            continuing_ = false;
            if (!start_stream()) return {i, 0, DecodeStatus::failed};
            const DecodeStep step = decode_stream(in + i, in_len - i, out, out_len);
            return {i + step.consumed, step.produced, step.status};
        }
        if (in_len > 0) return {in_len, 0, DecodeStatus::progress};
        if (continuing_) return {0, 0, DecodeStatus::stalled};
        padding_open_ = true;
        return {0, 0, DecodeStatus::member_end};
    }

    XzLibrary xz_;
    LibraryLoad load_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    uint64_t memory_limit_;
    uint32_t threads_;  // more than 1: liblzma's threaded decoder
    Phase phase_ = Phase::stream;
    bool started_ = false;
    lzma_ret error_ = LZMA_OK;   // liblzma's code of the last failure
    unsigned padding_ = 0;       // zero bytes after the stream, modulo PADDING_UNIT
    bool padding_open_ = false;  // the member ended at a call without input, inside padding
    bool continuing_ = false;    // start_next_member() came while padding_open_
};

}  // namespace

std::unique_ptr<Decoder> make_xz_decoder(const DecoderLimits& limits) {
    const auto threads = static_cast<uint32_t>(std::clamp(limits.threads, 1, MOST_THREADS));
    auto decoder = std::make_unique<XzDecoder>(limits.memory_bytes, threads);
    (void)decoder->start_stream();  // when that failed, the first decode fails and says why
    return decoder;
}
