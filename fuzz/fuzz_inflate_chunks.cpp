// The inflating reader fed the same compressed bytes two ways: all at once, and in small
// pieces as a slow socket delivers them. Both must deliver the same stream: where neither
// fails, the same end, and for a whole stream the same bytes; where the stream is cut short
// or one fails, what one delivered is a prefix of what the other delivered.
//
// Input: one byte that chooses the piece sizes and the request sizes, then the stream.
#include <cstring>
#include <string>

#include "harness.h"
#include "read/inflate_input.h"

namespace {

// At most this much output is compared, so that a small bomb cannot stall the run.
constexpr size_t OUTPUT_LIMIT = 1 << 20;

struct Source {
    const uint8_t* data;
    size_t size;
    size_t taken;
    unsigned piece;  // 0: as much as asked for
    unsigned step;
};

Source sources[2];

long fetch_from(int fd, void* buffer, long count) {
    Source& s = sources[fd];
    size_t n = s.size - s.taken;
    if (static_cast<size_t>(count) < n) n = static_cast<size_t>(count);
    if (s.piece != 0) {
        // Pieces of 1 to `piece` bytes, varying from one fetch to the next.
        const size_t most = 1 + (s.step++ * 7) % s.piece;
        if (most < n) n = most;
    }
    std::memcpy(buffer, s.data + s.taken, n);
    s.taken += n;
    return static_cast<long>(n);
}

struct Outcome {
    std::string bytes;
    bool failed;
    int finish;  // result of inflate_reader_finish, when nothing failed before
};

InflateReader readers[2];

Outcome read_all(int which, unsigned choice) {
    InflateReader& reader = readers[which];
    reader = InflateReader{};
    reader.fetch = fetch_from;
    static const int sizes[] = {512, 1024, 1, 512, 4096, 513};
    static char buffer[4096];
    Outcome out{{}, false, 0};
    for (unsigned call = 0; out.bytes.size() < OUTPUT_LIMIT; ++call) {
        const int want = sizes[(choice + call) % (sizeof sizes / sizeof sizes[0])];
        const int got = inflate_reader_read(&reader, which, buffer, want);
        if (got < 0) {
            out.failed = true;
            break;
        }
        if (got > want) finding("more bytes than asked for");
        out.bytes.append(buffer, static_cast<size_t>(got));
        if (got < want) break;
    }
    if (!out.failed && out.bytes.size() < OUTPUT_LIMIT) {
        out.finish = inflate_reader_finish(&reader, which);
    }
    inflate_reader_release(&reader);
    return out;
}

bool is_prefix(const std::string& a, const std::string& b) {
    return a.size() <= b.size() && b.compare(0, a.size(), a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    sources[0] = Source{data + 1, size - 1, 0, 0, 0};
    sources[1] = Source{data + 1, size - 1, 0, 1 + choice % 64, choice};
    const Outcome whole = read_all(0, choice);
    const Outcome pieces = read_all(1, choice);
    if (whole.bytes.size() >= OUTPUT_LIMIT || pieces.bytes.size() >= OUTPUT_LIMIT) {
        if (!is_prefix(whole.bytes, pieces.bytes) && !is_prefix(pieces.bytes, whole.bytes)) {
            finding("the two deliveries differ");
        }
        return 0;
    }
    if (!whole.failed && !pieces.failed) {
        if (whole.finish != pieces.finish) finding("the two ends differ");
        // A whole stream comes out alike to the last byte. Of a stream cut short, how much
        // of its last codes an inflater gives out before the cut is its own affair.
        if (whole.finish == 0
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
