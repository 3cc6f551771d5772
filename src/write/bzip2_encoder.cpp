#include "write/bzip2_encoder.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "codec/bzip2_library.h"

namespace {

constexpr int DEFAULT_LEVEL = 9;
constexpr std::size_t OUTPUT_SIZE = 64 * 1024;
constexpr int WORK_FACTOR = 0;  // libbz2's default (30)

class Bzip2Encoder final : public Encoder {
   public:
    Bzip2Encoder(int level, ByteSink& sink) : sink_(sink) {
        // Where libbz2 cannot be loaded, every write fails (the program has checked first).
        failed_ = !load_bzip2_library(&bzip2_).loaded ||
                  bzip2_.BZ2_bzCompressInit(&stream_, level, 0, WORK_FACTOR) != BZ_OK;
        started_ = !failed_;
    }

    ~Bzip2Encoder() override {
        if (started_) bzip2_.BZ2_bzCompressEnd(&stream_);
    }

    bool write(const void* bytes, std::size_t count) override {
        auto* in = const_cast<char*>(static_cast<const char*>(bytes));  // libbz2 only reads it
        while (count > 0 && !failed_) {
            // libbz2 counts in unsigned int: a longer buffer goes in parts.
            const unsigned int part = count > UINT_MAX ? UINT_MAX : static_cast<unsigned>(count);
            stream_.next_in = in;
            stream_.avail_in = part;
            while (stream_.avail_in > 0 && !failed_) {
                if (!run(BZ_RUN, BZ_RUN_OK)) break;
            }
            in += part;
            count -= part;
        }
        return !failed_;
    }

    bool finish() override {
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        while (!failed_) {
            if (!run(BZ_FINISH, BZ_FINISH_OK)) break;
        }
        // run() stops at the stream's end, or on failure.
        return !failed_ && ended_ && flush_output();
    }

   private:
    // One call of libbz2 with `action`; writes the output buffer once full. Returns true
    // while it goes on (`going_on` came back), false at the stream's end or on failure.
    bool run(int action, int going_on) {
        stream_.next_out = output_ + output_len_;
        stream_.avail_out = static_cast<unsigned>(OUTPUT_SIZE - output_len_);
        const int rc = bzip2_.BZ2_bzCompress(&stream_, action);
        output_len_ = OUTPUT_SIZE - stream_.avail_out;
        if (output_len_ == OUTPUT_SIZE && !flush_output()) return false;
        if (rc == BZ_STREAM_END) {
            ended_ = true;
            return false;
        }
        if (rc != going_on) failed_ = true;
        return !failed_;
    }

    bool flush_output() {
        if (output_len_ > 0 && !failed_ && !sink_.write_bytes(output_, output_len_)) failed_ = true;
        output_len_ = 0;
        return !failed_;
    }

    ByteSink& sink_;
    Bzip2Library bzip2_;
    bz_stream stream_{};
    bool started_ = false;
    bool failed_ = false;
    bool ended_ = false;
    char output_[OUTPUT_SIZE];
    std::size_t output_len_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> make_bzip2_encoder(int level, ByteSink& sink) {
    const int chosen = level < 0 ? DEFAULT_LEVEL : std::clamp(level, 1, 9);
    return std::make_unique<Bzip2Encoder>(chosen, sink);
}
