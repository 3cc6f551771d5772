#include "read/decoding_source.h"

#include <cstring>

namespace {

// Below this many held bytes the holding area is topped up before decoding: a header
// block's worth of compressed input is always at hand when the input goes on.
constexpr std::size_t REFILL_BELOW = 512;

}  // namespace

DecodingSource::DecodingSource(ByteSource& raw, std::unique_ptr<Decoder> decoder,
                               Messages& messages)
    : raw_(raw),
      decoder_(std::move(decoder)),
      messages_(messages),
      input_(new unsigned char[DECODE_INPUT_SIZE]) {}

long DecodingSource::refill() {
    if (held_ > 0 && next_ != 0) std::memmove(input_.get(), input_.get() + next_, held_);
    next_ = 0;
    const long n = raw_.read(input_.get() + held_, DECODE_INPUT_SIZE - held_);
    if (n < 0) {
        fetch_failed_ = true;
        return -1;
    }
    if (n == 0) {
        input_ended_ = true;
        return 0;
    }
    held_ += static_cast<std::size_t>(n);
    return n;
}

long DecodingSource::fail() {
    if (decode_failed_ && !failure_reported_) {
        decoder_->report_failure(messages_);
        failure_reported_ = true;
    }
    return -1;
}

int DecodingSource::next_member() {
    // A few bytes tell; each read adds at least one, so this ends after a few passes.
    const std::size_t magic = decoder_->magic_size();
    if (magic == 0) return 0;
    while (held_ < magic && !input_ended_) {
        if (refill() < 0) return -1;
    }
    if (held_ < magic || !decoder_->starts_member(input_.get() + next_)) return 0;
    if (!decoder_->start_next_member()) {
        decode_failed_ = true;
        return -1;
    }
    member_start_ = true;
    return 1;
}

long DecodingSource::decode_into(unsigned char* out, std::size_t count) {
    std::size_t delivered = 0;
    const auto partial = [&]() { return delivered > 0 ? static_cast<long>(delivered) : fail(); };
    // Every pass reads, consumes held input, produces output, or returns; a pass that does
    // none of these returns too, so the loop ends with the input.
    for (;;) {
        if (stream_done_) return static_cast<long>(delivered);
        if (held_ < REFILL_BELOW && !input_ended_ && refill() < 0) {
            // What the decoder holds of the input it took comes out first.
            drain(out, count, &delivered);
            return partial();
        }
        // Input over, nothing held: the decoder may still hold output of what it took in.
        const bool drained = held_ == 0;
        if (drained && member_start_) return static_cast<long>(delivered);
        member_start_ = false;

        const std::size_t held_before = held_;
        const DecodeStep step =
            decoder_->decode(input_.get() + next_, held_, out + delivered, count - delivered);
        next_ += step.consumed;
        held_ -= step.consumed;
        delivered += step.produced;
        taken_ += static_cast<int64_t>(step.consumed);
        given_ += static_cast<int64_t>(step.produced);
        if (drained && step.status == DecodeStatus::stalled) {
            return static_cast<long>(delivered);  // it held none
        }
        if (step.status == DecodeStatus::failed || step.status == DecodeStatus::stalled) {
            decode_failed_ = true;
            return partial();
        }
        if (step.status == DecodeStatus::member_end) {
            const int next = next_member();
            if (next < 0) return partial();
            if (next == 0) stream_done_ = true;
            if (next > 0 && member_starts_ != nullptr) member_starts_->emplace_back(given_, taken_);
            if (delivered == count) return static_cast<long>(delivered);
            continue;
        }
        if (delivered == count) return static_cast<long>(delivered);
        // At the end of the input a decoder may still give more of what it took (one that
        // decodes blocks in threads gives each as it is done): it is asked until a call
        // brings nothing.
        if (step.produced == 0 && held_ == held_before) return static_cast<long>(delivered);
    }
}

void DecodingSource::drain(unsigned char* out, std::size_t count, std::size_t* delivered) {
    // Every pass gives output or ends the loop; the output is bounded by `count`.
    while (*delivered < count) {
        const DecodeStep step =
            decoder_->decode(input_.get() + next_, 0, out + *delivered, count - *delivered);
        *delivered += step.produced;
        given_ += static_cast<int64_t>(step.produced);
        if (step.produced == 0 || step.status != DecodeStatus::progress) return;
    }
}

long DecodingSource::read(void* buffer, std::size_t count) {
    if (decode_failed_ || fetch_failed_) return fail();
    if (count == 0) return 0;
    return decode_into(static_cast<unsigned char*>(buffer), count);
}

bool DecodingSource::finish() {
    unsigned char rest[DECODE_INPUT_SIZE];
    for (;;) {
        const long n = read(rest, sizeof rest);
        if (n < 0) {
            // A decoder's failure has been reported by the read.
            if (!decode_failed_) messages_.say(Msg::unexpected_end_of_compressed);
            return false;
        }
        // A short read before a failure: the next read reports it.
        if (static_cast<std::size_t>(n) < sizeof rest && !decode_failed_ && !fetch_failed_) break;
    }
    if (!stream_done_) {
        messages_.say(Msg::unexpected_end_of_compressed);
        return false;
    }
    return true;
}

bool DecodingSource::explain_failure(uint64_t limit) {
    if (failure_reported_) return true;
    unsigned char rest[DECODE_INPUT_SIZE];
    uint64_t seen = 0;
    while (seen < limit) {
        const long n = read(rest, sizeof rest);
        if (n < 0) return failure_reported_;
        if (n == 0) break;
        seen += static_cast<uint64_t>(n);
    }
    if (seen < limit && !stream_done_) {
        messages_.say(Msg::unexpected_end_of_compressed);
        return true;
    }
    return false;
}
