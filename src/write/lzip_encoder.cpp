#include "write/lzip_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/lzip_library.h"

namespace {

constexpr int DEFAULT_LEVEL = 6;
constexpr int HIGHEST_LEVEL = 9;
constexpr std::size_t OUTPUT_SIZE = 64 * 1024;
constexpr unsigned long long ONE_MEMBER = 0x0008000000000000ULL;  // lzlib's largest member

// The `lzip` tool's levels: dictionary size and match length limit.
struct LzipLevel {
    int dictionary_size;
    int match_len_limit;
};
constexpr LzipLevel LEVELS[] = {
    {65535, 16},   {1 << 20, 5},  {3 << 19, 6},  {1 << 21, 8},   {3 << 20, 12},
    {1 << 22, 20}, {1 << 23, 36}, {1 << 24, 68}, {3 << 23, 132}, {1 << 25, 273},
};

class LzipEncoder final : public Encoder {
   public:
    LzipEncoder(int level, ByteSink& sink) : sink_(sink) {
        // Where lzlib cannot be loaded, every write fails (the program has checked first).
        failed_ = !load_lzip_library(&lzip_).loaded;
        if (failed_) return;
        const LzipLevel& chosen =
            LEVELS[level < 0 ? DEFAULT_LEVEL : std::min(level, HIGHEST_LEVEL)];
        encoder_ =
            lzip_.LZ_compress_open(chosen.dictionary_size, chosen.match_len_limit, ONE_MEMBER);
        failed_ = encoder_ == nullptr || lzip_.LZ_compress_errno(encoder_) != LZ_ok;
    }

    ~LzipEncoder() override {
        if (encoder_ != nullptr) (void)lzip_.LZ_compress_close(encoder_);
    }

    bool write(const void* bytes, std::size_t count) override {
        const auto* in = static_cast<const uint8_t*>(bytes);
        // Each pass takes input or writes output: lzlib takes more once its output is read.
        while (count > 0 && !failed_) {
            const int room = lzip_.LZ_compress_write_size(encoder_);
            if (room < 0) return fail();
            if (room > 0) {
                const int n = lzip_.LZ_compress_write(
                    encoder_, in,
                    static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(room))));
                if (n < 0) return fail();
                in += n;
                count -= static_cast<std::size_t>(n);
            }
            if (!drain()) return fail();
        }
        return !failed_;
    }

    bool finish() override {
        if (failed_ || lzip_.LZ_compress_finish(encoder_) < 0) return fail();
        while (lzip_.LZ_compress_finished(encoder_) != 1) {
            const int n = read_output();
            if (n < 0) return fail();
            if (n == 0 && lzip_.LZ_compress_finished(encoder_) != 1) return fail();
        }
        return true;
    }

   private:
    bool fail() {
        failed_ = true;
        return false;
    }

    // Reads one buffer of output and writes it. Returns its size, or -1 on failure.
    int read_output() {
        const int n = lzip_.LZ_compress_read(encoder_, output_, static_cast<int>(OUTPUT_SIZE));
        if (n < 0) return -1;
        if (n > 0 && !sink_.write_bytes(output_, static_cast<std::size_t>(n))) return -1;
        return n;
    }

    // Writes what lzlib has ready.
    bool drain() {
        for (;;) {
            const int n = read_output();
            if (n < 0) return false;
            if (n == 0) return true;
        }
    }

    ByteSink& sink_;
    LzipLibrary lzip_;
    LZ_Encoder* encoder_ = nullptr;
    uint8_t output_[OUTPUT_SIZE];
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Encoder> make_lzip_encoder(int level, ByteSink& sink) {
    return std::make_unique<LzipEncoder>(level, sink);
}
