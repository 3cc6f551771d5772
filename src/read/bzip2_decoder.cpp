#include "read/bzip2_decoder.h"

#include <climits>

#include "codec/bzip2_library.h"
#include "common/messages.h"

namespace {

constexpr std::size_t BZIP2_MAGIC_SIZE = 4;

// libbz2 counts in unsigned int: a longer buffer is taken in parts, one per call.
unsigned int clamp_count(std::size_t count) {
    return count > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(count);
}

class Bzip2Decoder final : public Decoder {
   public:
    Bzip2Decoder() : load_(load_bzip2_library(&bzip2_)) {}
    ~Bzip2Decoder() override { end(); }

    bool start() {
        stream_ = bz_stream{};
        if (!load_.loaded) return false;  // the first decode fails, and says why
        // verbosity 0; small 0: the faster decoder, about 3.7 MB for a level-9 stream.
        const int rc = bzip2_.BZ2_bzDecompressInit(&stream_, 0, 0);
        started_ = rc == BZ_OK;
        error_ = rc;
        return started_;
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (!started_) return {0, 0, DecodeStatus::failed};
        // A buffer of nothing still needs an address libbz2 can hold.
        unsigned char none = 0;
        stream_.next_in = const_cast<char*>(
            reinterpret_cast<const char*>(in_len > 0 ? in : &none));  // libbz2 never writes it
        stream_.avail_in = clamp_count(in_len);
        stream_.next_out = reinterpret_cast<char*>(out);
        stream_.avail_out = clamp_count(out_len);
        const unsigned int in_before = stream_.avail_in;
        const unsigned int out_before = stream_.avail_out;
        const int rc = bzip2_.BZ2_bzDecompress(&stream_);
        const DecodeStep step{in_before - stream_.avail_in, out_before - stream_.avail_out,
                              DecodeStatus::progress};
        if (rc == BZ_STREAM_END) return {step.consumed, step.produced, DecodeStatus::member_end};
        if (rc != BZ_OK) {
            error_ = rc;
            return {step.consumed, step.produced, DecodeStatus::failed};
        }
        if (step.consumed == 0 && step.produced == 0) {
            return {0, 0, DecodeStatus::stalled};
        }
        return step;
    }

    std::size_t magic_size() const override { return BZIP2_MAGIC_SIZE; }

    bool starts_member(const unsigned char* bytes) const override {
        return bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' &&
               bytes[3] <= '9';
    }

    bool start_next_member() override {
        end();
        return start();
    }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "bzip2", messages);
        } else if (error_ == BZ_MEM_ERROR) {
            messages.say(Msg::codec_out_of_memory, "bzip2");
        } else {
            messages.say(Msg::bzip2_data_error);
        }
    }

   private:
    void end() {
        if (started_) bzip2_.BZ2_bzDecompressEnd(&stream_);
        started_ = false;
    }

    Bzip2Library bzip2_;
    LibraryLoad load_;
    bz_stream stream_{};
    bool started_ = false;
    int error_ = BZ_OK;  // libbz2's code of the last failure
};

}  // namespace

std::unique_ptr<Decoder> make_bzip2_decoder() {
    auto decoder = std::make_unique<Bzip2Decoder>();
    (void)decoder->start();  // when memory ran out, the first decode fails and says so
    return decoder;
}
