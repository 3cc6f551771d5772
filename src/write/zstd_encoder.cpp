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
        level_ = level < 0 ? DEFAULT_LEVEL : std::clamp(level, 1, zstd_.ZSTD_maxCLevel());
        failed_ = !make_context(workers);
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

    // libzstd joins its workers when the context goes; nothing is written after it.
    void stop_threads() override {
        if (context_ != nullptr) zstd_.ZSTD_freeCCtx(context_);
        context_ = nullptr;
        failed_ = true;
    }

    bool finish() override {
        const unsigned char none = 0;  // an address for a buffer of nothing
        ZSTD_inBuffer input{&none, 0, 0};
        while (!failed_ && run(&input, ZSTD_e_end) != 0) {
        }
        return !failed_;
    }

   private:
    // A new context at the chosen level with a checksum and up to `workers` workers (0: the
    // calling thread alone). Returns false when libzstd has no memory for it.
    bool make_context(int workers) {
        context_ = zstd_.ZSTD_createCCtx();
        if (context_ == nullptr || set(ZSTD_c_compressionLevel, level_) ||
            set(ZSTD_c_checksumFlag, 1)) {
            return false;
        }
        // A libzstd built without threads refuses workers: it then compresses in the
        // calling thread, in its single-threaded mode.
        if (workers > 0) workers_ = !set(ZSTD_c_nbWorkers, workers);
        return true;
    }

    // Sets a parameter of the context. Returns true when libzstd refused it.
    bool set(ZSTD_cParameter parameter, int value) {
        return zstd_.ZSTD_isError(zstd_.ZSTD_CCtx_setParameter(context_, parameter, value)) != 0;
    }

    // One call of libzstd; writes what it gave. Returns libzstd's count of bytes still to
    // flush (0 once a ZSTD_e_end is complete), or 0 on failure.
    std::size_t run(ZSTD_inBuffer* input, ZSTD_EndDirective directive) {
        ZSTD_outBuffer output{output_, OUTPUT_SIZE, 0};
        const std::size_t before = input->pos;
        const std::size_t rc = zstd_.ZSTD_compressStream2(context_, &output, input, directive);
        if (zstd_.ZSTD_isError(rc) && !started_ && workers_ && input->pos == before) {
            // libzstd starts its workers at the first call: where the system gives it no
            // thread, the stream is made in this thread from its start instead (frames of
            // other bytes, the same contents).
            zstd_.ZSTD_freeCCtx(context_);
            workers_ = false;
            if (make_context(0)) return run(input, directive);
        }
        if (zstd_.ZSTD_isError(rc) || context_ == nullptr) {
            failed_ = true;
            return 0;
        }
        started_ = true;
        if (output.pos > 0 && !sink_.write_bytes(output_, output.pos)) {
            failed_ = true;
            return 0;
        }
        return rc;
    }

    ByteSink& sink_;
    ZstdLibrary zstd_;
    ZSTD_CCtx* context_ = nullptr;
    int level_ = DEFAULT_LEVEL;
    bool workers_ = false;  // the context has workers
    bool started_ = false;  // a call has gone through: no fresh start any more
    bool failed_ = false;
    unsigned char output_[OUTPUT_SIZE];
};

}  // namespace

std::unique_ptr<Encoder> make_zstd_encoder(int level, int threads, ByteSink& sink) {
    const int workers = std::clamp(threads, 1, MOST_THREADS);
    return std::make_unique<ZstdEncoder>(level, workers, sink);
}
