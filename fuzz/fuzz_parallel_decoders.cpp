// The decoders that decode blocks (bzip2) and frames (zstd) side by side, against the
// one-thread decoder over the same bytes: bzip2 must give the same bytes, end and message to
// the last byte; zstd the same message and the same bytes of a whole stream, and of a damaged
// one a prefix of the other's (what libzstd gives out before damage depends on the input it
// has at once).
//
// Input: one byte that chooses the format (bit 0) and the piece sizes, then the stream.
#include <cstring>
#include <string>

#include "common/messages.h"
#include "harness.h"
#include "read/bzip2_decoder.h"
#include "read/bzip2_parallel_decoder.h"
#include "read/decoding_source.h"
#include "read/zstd_decoder.h"
#include "read/zstd_parallel_decoder.h"

namespace {

constexpr size_t OUTPUT_LIMIT = 4 << 20;  // a small bomb cannot stall the run
constexpr std::size_t WINDOW_LIMIT = std::size_t{8} << 20;

class PieceSource : public ByteSource {
   public:
    PieceSource(const uint8_t* data, size_t size, unsigned piece)
        : data_(data), size_(size), piece_(piece) {}

    long read(void* buffer, size_t count) override {
        size_t n = size_ - taken_;
        if (count < n) n = count;
        if (piece_ != 0 && piece_ < n) n = piece_;
        std::memcpy(buffer, data_ + taken_, n);
        taken_ += n;
        return static_cast<long>(n);
    }

   private:
    const uint8_t* data_;
    size_t size_;
    size_t taken_ = 0;
    unsigned piece_;  // 0: as much as asked for
};

struct Outcome {
    std::string bytes;
    bool failed = false;
    bool finished = false;
    std::string messages;
};

void keep_message(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

Outcome read_all(std::unique_ptr<Decoder> decoder, const uint8_t* data, size_t size,
                 unsigned piece) {
    Outcome out;
    Messages messages(keep_message, &out.messages);
    PieceSource source(data, size, piece);
    DecodingSource reader(source, std::move(decoder), messages);
    char buffer[8192];
    while (out.bytes.size() < OUTPUT_LIMIT) {
        const long got = reader.read(buffer, sizeof buffer);
        if (got < 0) {
            out.failed = true;
            break;
        }
        out.bytes.append(buffer, static_cast<size_t>(got));
        if (static_cast<size_t>(got) < sizeof buffer) break;
    }
    if (!out.failed && out.bytes.size() < OUTPUT_LIMIT) out.finished = reader.finish();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const bool bzip2 = (choice & 1) == 0;
    const unsigned piece = (choice >> 1) * 37;
    const DecoderLimits limits{WINDOW_LIMIT, 2};
    const Outcome one =
        read_all(bzip2 ? make_bzip2_decoder() : make_zstd_decoder(limits), data + 1, size - 1, 0);
    const Outcome many =
        read_all(bzip2 ? make_bzip2_parallel_decoder(2) : make_zstd_parallel_decoder(limits),
                 data + 1, size - 1, piece);
    if (one.bytes.size() >= OUTPUT_LIMIT || many.bytes.size() >= OUTPUT_LIMIT) return 0;
    if (one.messages != many.messages) finding("the messages differ");
    if (bzip2) {
        if (one.failed != many.failed || one.finished != many.finished) finding("the ends differ");
        if (one.bytes != many.bytes) finding("the bytes differ");
        return 0;
    }
    // zstd: whole or not alike; of a damaged stream, one gives out a prefix of the other.
    const bool whole = !one.failed && one.finished;
    if (whole != (!many.failed && many.finished)) finding("the ends differ");
    const bool prefix = one.bytes.size() <= many.bytes.size()
                            ? many.bytes.compare(0, one.bytes.size(), one.bytes) == 0
                            : one.bytes.compare(0, many.bytes.size(), many.bytes) == 0;
    if (whole ? one.bytes != many.bytes : !prefix) finding("the bytes differ");
    return 0;
}
