#include "write/lzma_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/xz_library.h"

namespace {

constexpr int DEFAULT_PRESET = 6;
constexpr int HIGHEST_PRESET = 9;
constexpr std::size_t OUTPUT_SIZE = 64 * 1024;

class LzmaEncoder final : public Encoder {
   public:
    LzmaEncoder(int level, ByteSink& sink) : sink_(sink) {
        // Where liblzma cannot be loaded, every write fails (the program has checked first).
        loaded_ = load_xz_library(&xz_).loaded;
        failed_ = !loaded_;
        if (failed_) return;
        lzma_options_lzma options{};
        const auto preset =
            static_cast<uint32_t>(level < 0 ? DEFAULT_PRESET : std::min(level, HIGHEST_PRESET));
        failed_ = xz_.lzma_lzma_preset(&options, preset) ||
                  xz_.lzma_alone_encoder(&stream_, &options) != LZMA_OK;
    }

    ~LzmaEncoder() override {
        if (loaded_) xz_.lzma_end(&stream_);
    }

    bool write(const void* bytes, std::size_t count) override {
        stream_.next_in = static_cast<const uint8_t*>(bytes);
        stream_.avail_in = count;
        while (stream_.avail_in > 0 && !failed_) {
            if (!run(LZMA_RUN)) break;
        }
        return !failed_;
    }

    bool finish() override {
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        while (!failed_ && run(LZMA_FINISH)) {
        }
        return !failed_ && ended_ && flush_output();
    }

   private:
    // One call of liblzma; writes the output buffer once full. Returns true while it goes
    // on, false at the stream's end or on failure.
    bool run(lzma_action action) {
        stream_.next_out = output_ + output_len_;
        stream_.avail_out = OUTPUT_SIZE - output_len_;
        const lzma_ret rc = xz_.lzma_code(&stream_, action);
        output_len_ = OUTPUT_SIZE - stream_.avail_out;
        if (output_len_ == OUTPUT_SIZE && !flush_output()) return false;
        if (rc == LZMA_STREAM_END) {
            ended_ = true;
            return false;
        }
        if (rc != LZMA_OK) failed_ = true;
        return !failed_;
    }

    bool flush_output() {
        if (output_len_ > 0 && !failed_ && !sink_.write_bytes(output_, output_len_)) failed_ = true;
        output_len_ = 0;
        return !failed_;
    }

    ByteSink& sink_;
    XzLibrary xz_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    uint8_t output_[OUTPUT_SIZE];
    std::size_t output_len_ = 0;
    bool loaded_ = false;
    bool failed_ = false;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Encoder> make_lzma_encoder(int level, ByteSink& sink) {
    return std::make_unique<LzmaEncoder>(level, sink);
}
