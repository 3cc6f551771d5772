#include "decoder_drive.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "harness.h"

namespace {

// At most this much output is compared, so that a small bomb cannot stall the run.
constexpr size_t OUTPUT_LIMIT = 1 << 20;
constexpr long CALL_LIMIT = 4'000'000;

enum class End { cut, ended, failed, limit };

struct Outcome {
    std::string bytes;
    End end;
};

void drop_message(void*, const char*, std::size_t) {}

// Decodes `data` delivered in pieces of 1 to `piece` bytes (0: all at once) into a buffer
// of `out_size` bytes.
Outcome decode_all(const DecoderMaker& make, const uint8_t* data, size_t size, unsigned piece,
                   size_t out_size) {
    const std::unique_ptr<Decoder> decoder = make();
    Outcome result{{}, End::cut};
    std::vector<unsigned char> held;  // delivered, not yet taken
    size_t delivered = 0;
    unsigned step = 0;
    auto deliver = [&] {
        if (delivered == size) return false;
        size_t n = size - delivered;
        if (piece != 0) {
            // Pieces of 1 to `piece` bytes, varying from one delivery to the next.
            const size_t most = 1 + (step++ * 7) % piece;
            if (most < n) n = most;
        }
        held.insert(held.end(), data + delivered, data + delivered + n);
        delivered += n;
        return true;
    };
    std::vector<unsigned char> out(out_size);
    for (long call = 0; call < CALL_LIMIT; ++call) {
        if (held.empty()) deliver();
        const DecodeStep s = decoder->decode(held.empty() ? nullptr : held.data(), held.size(),
                                             out.data(), out.size());
        if (s.consumed > held.size()) finding("took more input than it was given");
        if (s.produced > out.size()) finding("gave more output than it had room for");
        result.bytes.append(reinterpret_cast<const char*>(out.data()), s.produced);
        held.erase(held.begin(), held.begin() + static_cast<long>(s.consumed));
        if (result.bytes.size() >= OUTPUT_LIMIT) {
            result.end = End::limit;
            return result;
        }
        switch (s.status) {
            case DecodeStatus::progress:
                if (s.consumed == 0 && s.produced == 0) finding("progress without progress");
                break;
            case DecodeStatus::stalled:
                if (!held.empty()) finding("stalled with input left");
                if (!deliver()) return result;
                break;
            case DecodeStatus::member_end:
                while (held.size() < decoder->magic_size() && deliver()) {
                }
                if (held.size() >= decoder->magic_size() && decoder->starts_member(held.data())) {
                    if (!decoder->start_next_member()) {
                        result.end = End::failed;
                        return result;
                    }
                    break;
                }
                result.end = End::ended;
                return result;
            case DecodeStatus::failed: {
                Messages messages(drop_message);
                decoder->report_failure(messages);
                result.end = End::failed;
                return result;
            }
        }
    }
    finding("no end after many calls");
}

bool is_prefix(const std::string& a, const std::string& b) {
    return a.size() <= b.size() && b.compare(0, a.size(), a) == 0;
}

}  // namespace

void check_decoder_deliveries(const DecoderMaker& make, unsigned choice, const uint8_t* stream,
                              size_t size) {
    static const size_t out_sizes[] = {1, 7, 512, 4096};
    const Outcome whole = decode_all(make, stream, size, 0, 1 << 16);
    const Outcome pieces =
        decode_all(make, stream, size, 1 + (choice / 3) % 64, out_sizes[choice % 4]);
    if (whole.end != End::limit && pieces.end != End::limit) {
        if (whole.end != pieces.end) finding("the two ends differ");
        // A whole stream comes out alike to the last byte. Of a stream cut short or
        // damaged, how much a decoder gives out before the cut or the failure is its own
        // affair (it may hold some back, or check a block only after giving it out).
        if (whole.end == End::ended && whole.bytes != pieces.bytes) {
            finding("a whole stream decodes differently");
        }
    }
    if (!is_prefix(whole.bytes, pieces.bytes) && !is_prefix(pieces.bytes, whole.bytes)) {
        finding("the two deliveries differ");
    }
}
