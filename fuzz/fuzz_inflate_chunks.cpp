// The decoding source with the gzip decoder fed the same compressed bytes two ways: all at once,
// and in small pieces as a slow socket delivers them. Both must deliver the same stream: where
// neither fails, the same end, and for a whole stream the same bytes; where the stream is cut short
// or one fails, what one delivered is a prefix of what the other delivered.
//
// Input: one byte that chooses the piece sizes and the request sizes, then the stream.
#include <cstring>
#include <string>

#include "common/messages.h"
#include "harness.h"
#include "read/decoding_source.h"
#include "read/gzip_decoder.h"

namespace {

// At most this much output is compared, so that a small bomb cannot stall the run.
constexpr size_t OUTPUT_LIMIT = 1 << 20;

// Hands out the stream whole, or in pieces of 1 to `piece` bytes that vary from one read to
// the next.
class PieceSource : public ByteSource {
   public:
    PieceSource(const uint8_t* data, size_t size, unsigned piece, unsigned step)
        : data_(data), size_(size), piece_(piece), step_(step) {}

    long read(void* buffer, size_t count) override {
        size_t n = size_ - taken_;
        if (count < n) n = count;
        if (piece_ != 0) {
            const size_t most = 1 + (step_++ * 7) % piece_;
            if (most < n) n = most;
        }
        std::memcpy(buffer, data_ + taken_, n);
        taken_ += n;
        return static_cast<long>(n);
    }

   private:
    const uint8_t* data_;
    size_t size_;
    size_t taken_ = 0;
    unsigned piece_;  // 0: as much as asked for
    unsigned step_;
};

struct Outcome {
    std::string bytes;
    bool failed;
    bool finished;  // the finish after the reads succeeded, when nothing failed before
};

void drop_message(void*, const char*, size_t) {}

Outcome read_all(PieceSource& source, unsigned choice) {
    Messages messages(drop_message);
    DecodingSource reader(source, make_gzip_decoder(), messages);
    static const size_t sizes[] = {512, 1024, 1, 512, 4096, 513};
    char buffer[4096];
    Outcome out{{}, false, false};
    for (unsigned call = 0; out.bytes.size() < OUTPUT_LIMIT; ++call) {
        const size_t want = sizes[(choice + call) % (sizeof sizes / sizeof sizes[0])];
        const long got = reader.read(buffer, want);
        if (got < 0) {
            out.failed = true;
            break;
        }
        if (static_cast<size_t>(got) > want) finding("more bytes than asked for");
        out.bytes.append(buffer, static_cast<size_t>(got));
        // After a short read the next one tells the end (0) from a failure (-1).
        if (got == 0) break;
    }
    if (!out.failed && out.bytes.size() < OUTPUT_LIMIT) out.finished = reader.finish();
    return out;
}

bool is_prefix(const std::string& a, const std::string& b) {
    return a.size() <= b.size() && b.compare(0, a.size(), a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    PieceSource whole_source(data + 1, size - 1, 0, 0);
    PieceSource piece_source(data + 1, size - 1, 1 + choice % 64, choice);
    const Outcome whole = read_all(whole_source, choice);
    const Outcome pieces = read_all(piece_source, choice);
    if (whole.bytes.size() >= OUTPUT_LIMIT || pieces.bytes.size() >= OUTPUT_LIMIT) {
        if (!is_prefix(whole.bytes, pieces.bytes) && !is_prefix(pieces.bytes, whole.bytes)) {
            finding("the two deliveries differ");
        }
        return 0;
    }
    if (!whole.failed && !pieces.failed) {
        if (whole.finished != pieces.finished) finding("the two ends differ");
        // A whole stream comes out alike to the last byte. Of a stream cut short, how much
        // of its last codes an inflater gives out before the cut is its own affair.
        if (whole.finished
                ? whole.bytes != pieces.bytes
                : !is_prefix(whole.bytes, pieces.bytes) && !is_prefix(pieces.bytes, whole.bytes)) {
            finding("the two deliveries differ");
        }
    } else if (whole.failed && !pieces.failed) {
        if (!is_prefix(whole.bytes, pieces.bytes)) finding("delivered before failing differs");
    } else if (pieces.failed && !whole.failed) {
        if (!is_prefix(pieces.bytes, whole.bytes)) finding("delivered before failing differs");
    } else if (!is_prefix(whole.bytes, pieces.bytes) && !is_prefix(pieces.bytes, whole.bytes)) {
        finding("the two deliveries differ");
    }
    return 0;
}
