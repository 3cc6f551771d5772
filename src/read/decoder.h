// Decompressors of archive input, one per format, behind one runtime table.
#pragma once

#include <cstddef>
#include <memory>

#include "common/compression.h"

class Messages;

/// What one decode call did.
enum class DecodeStatus {
    progress,    // took input or gave output (or both); call again
    member_end,  // a member (stream, frame) ended here, its check value verified
    stalled,     // no input and nothing held: no progress is possible with what was given
    failed,      // damaged data or a limit reached; report_failure() tells what
};

struct DecodeStep {
    std::size_t consumed;  // bytes of `in` taken
    std::size_t produced;  // bytes written to `out` that are the stream's (on a failure, only
                           // those decoded before the damage)
    DecodeStatus status;
};

/// One compressed stream being decoded. Decoders hold their own state; the caller owns the
/// input and output buffers and calls decode() with whatever it has.
class Decoder {
   public:
    virtual ~Decoder() = default;

    /// Decodes from `in` (in_len bytes, possibly 0) into `out` (out_len > 0 bytes).
    virtual DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                              std::size_t out_len) = 0;

    /// How many bytes starts_member() needs to see.
    virtual std::size_t magic_size() const = 0;
    /// Whether `bytes` (magic_size() of them), which follow the end of a member, begin
    /// another member that continues the stream.
    virtual bool starts_member(const unsigned char* bytes) const = 0;
    /// Gets ready for the member that starts_member() found. Returns false on failure (then
    /// report_failure() tells what).
    virtual bool start_next_member() = 0;

    /// Writes the message for the last failed decode, naming the format.
    virtual void report_failure(Messages& messages) const = 0;
};

/// Limits that keep a decoder's memory bounded.
struct DecoderLimits {
    std::size_t memory_bytes;  // xz: memory limit of the decoder; zstd: the largest window
    int threads = 1;  // xz, bzip2, zstd: the threads that may decode blocks (frames) side by side
};

/// The decoder for `format` (not Compression::none), or nullptr when this build has none. It
/// loads its library when made; where that fails, its first decode fails and report_failure()
/// names the format and the library.
std::unique_ptr<Decoder> make_decoder(Compression format, const DecoderLimits& limits);
