#include "write/zstd_encoder.h"

#include <algorithm>
#include <cstddef>

#include "codec/zstd_library.h"

namespace {

constexpr int DEFAULT_LEVEL = 3;
constexpr std::size_t OUTPUT_SIZE = 128 * 1024;
constexpr int MOST_THREADS = 256;

class ZstdEncoder final : public Encoder {
   public:
    // `level`: -1 for the default, else brought into libzstd's range.
    ZstdEncoder(int level, int workers, ByteSink& sink) : sink_(sink) {
        // Where libzstd cannot be loaded, every write fails (the program has checked first).
        failed_ = !load_zstd_library(&zstd_).loaded;
        if (failed_) return;
        const int chosen_level =
            level < 0 ? DEFAULT_LEVEL : std::clamp(level, 1, zstd_.ZSTD_maxCLevel());
        context_ = zstd_.ZSTD_createCCtx();
        failed_ = context_ == nullptr || set(ZSTD_c_compressionLevel, chosen_level) ||
                  set(ZSTD_c_checksumFlag, 1);
        // A libzstd built without threads refuses workers: it then compresses in the
        // calling thread, in its single-threaded mode.
        if (!failed_) (void)set(ZSTD_c_nbWorkers, workers);
    }

    ~ZstdEncoder() override {
        if (context_ != nullptr) zstd_.ZSTD_freeCCtx(context_);
    }

    bool write(const void* bytes, std::size_t count) override {
        ZSTD_inBuffer input{bytes, count, 0};
        while (input.pos < input.size && !failed_) {
            (void)run(&input, ZSTD_e_continue);
        }
        return !failed_;
    }

    bool finish() override {
        const unsigned char none = 0;  // an address for a buffer of nothing
        ZSTD_inBuffer input{&none, 0, 0};
        while (!failed_ && run(&input, ZSTD_e_end) != 0) {
        }
        return !failed_;
    }

   private:
    // Sets a parameter of the context. Returns true when libzstd refused it.
    bool set(ZSTD_cParameter parameter, int value) {
        return zstd_.ZSTD_isError(zstd_.ZSTD_CCtx_setParameter(context_, parameter, value)) != 0;
    }

    // One call of libzstd; writes what it gave. Returns libzstd's count of bytes still to
    // flush (0 once a ZSTD_e_end is complete), or 0 on failure.
    std::size_t run(ZSTD_inBuffer* input, ZSTD_EndDirective directive) {
        ZSTD_outBuffer output{output_, OUTPUT_SIZE, 0};
        const std::size_t rc = zstd_.ZSTD_compressStream2(context_, &output, input, directive);
        if (zstd_.ZSTD_isError(rc)) {
            failed_ = true;
            return 0;
        }
        if (output.pos > 0 && !sink_.write_bytes(output_, output.pos)) {
            failed_ = true;
            return 0;
        }
        return rc;
    }

    ByteSink& sink_;
    ZstdLibrary zstd_;
    ZSTD_CCtx* context_ = nullptr;
    bool failed_ = false;
    unsigned char output_[OUTPUT_SIZE];
};

}  // namespace

std::unique_ptr<Encoder> make_zstd_encoder(int level, int threads, ByteSink& sink) {
    const int workers = std::clamp(threads, 1, MOST_THREADS);
    return std::make_unique<ZstdEncoder>(level, workers, sink);
}
