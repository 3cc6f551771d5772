#include "write/lz4_encoder.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "codec/lz4_library.h"

namespace {

constexpr int DEFAULT_LEVEL = 1;
constexpr int HIGHEST_LEVEL = 12;
constexpr std::size_t INPUT_PART = 64 * 1024;  // each update takes at most this much

class Lz4Encoder final : public Encoder {
   public:
    Lz4Encoder(int level, ByteSink& sink) : sink_(sink) {
        // Where liblz4 cannot be loaded, every write fails (the program has checked first).
        failed_ = !load_lz4_library(&lz4_).loaded;
        if (failed_) return;
        if (lz4_.LZ4F_isError(lz4_.LZ4F_createCompressionContext(&context_, LZ4F_VERSION))) {
            context_ = nullptr;
            failed_ = true;
            return;
        }
        preferences_.compressionLevel = level < 0 ? DEFAULT_LEVEL : std::min(level, HIGHEST_LEVEL);
        preferences_.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
        output_.resize(lz4_.LZ4F_compressBound(INPUT_PART, &preferences_));
        const std::size_t n =
            lz4_.LZ4F_compressBegin(context_, output_.data(), output_.size(), &preferences_);
        failed_ = !put(n);
    }

    ~Lz4Encoder() override {
        if (context_ != nullptr) (void)lz4_.LZ4F_freeCompressionContext(context_);
    }

    bool write(const void* bytes, std::size_t count) override {
        const auto* in = static_cast<const unsigned char*>(bytes);
        while (count > 0 && !failed_) {
            const std::size_t part = std::min(count, INPUT_PART);
            const std::size_t n = lz4_.LZ4F_compressUpdate(context_, output_.data(), output_.size(),
                                                           in, part, nullptr);
            failed_ = !put(n);
            in += part;
            count -= part;
        }
        return !failed_;
    }

    bool finish() override {
        if (failed_) return false;
        const std::size_t n =
            lz4_.LZ4F_compressEnd(context_, output_.data(), output_.size(), nullptr);
        failed_ = !put(n);
        return !failed_;
    }

   private:
    // Writes the first `n` bytes of output_, liblz4's answer. Returns false on its failure
    // or the sink's.
    bool put(std::size_t n) {
        if (lz4_.LZ4F_isError(n)) return false;
        return n == 0 || sink_.write_bytes(output_.data(), n);
    }

    ByteSink& sink_;
    Lz4Library lz4_;
    LZ4F_cctx* context_ = nullptr;
    LZ4F_preferences_t preferences_{};
    std::vector<unsigned char> output_;  // room for what one update of INPUT_PART gives
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Encoder> make_lz4_encoder(int level, ByteSink& sink) {
    return std::make_unique<Lz4Encoder>(level, sink);
}
