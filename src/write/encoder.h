// Compressors of the archive being written, one per format, behind one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/compression.h"

class Messages;

/// Where encoded bytes go.
class ByteSink {
   public:
    virtual ~ByteSink() = default;
    /// Writes all `count` bytes. Returns false when that failed (the platform's error is left).
    virtual bool write_bytes(const void* bytes, std::size_t count) = 0;
};

/// One compressed stream being written. The bytes it writes depend only on the input, the
/// format and the level, never on the thread count.
class Encoder {
   public:
    virtual ~Encoder() = default;
    /// Takes `count` archive bytes; may hold them until a block is full. Returns false when
    /// writing to the sink failed.
    virtual bool write(const void* bytes, std::size_t count) = 0;
    /// Compresses what is held, ends the stream and writes all of it. Returns false when
    /// writing failed. Called once; nothing is written after it.
    virtual bool finish() = 0;
    /// Says that an archive entry begins with the next byte written: a seekable encoder may
    /// end its frame here. Called once per entry. Returns false when writing failed.
    virtual bool entry_starts() { return true; }
    /// The run ends (after a failed write): the encoder's threads, if it has any, stop and
    /// are waited for. Nothing is written after this.
    virtual void stop_threads() {}
};

struct EncoderSettings {
    Compression format;
    int level;    // the format's own scale; -1 for its default (gzip 6, bzip2 9, xz 6, zstd 3)
    int threads;  // at most this many threads (1: the calling thread only)
    uint64_t memory_limit = 0;  // xz: the encoder's threads together (0: 256 MiB)
    // --seekable: independent frames (zstd, with its seek table), blocks (xz) or members
    // (gzip) that begin at entry boundaries (see write/seekable_frames.h).
    bool seekable = false;
    uint64_t frame_size = 0;  // --seekable=SIZE: FrameLimits of SIZE (0: the format's own)
};

/// Whether `format` can be written seekable.
bool encoder_seekable(Compression format);

/// Whether this build has an encoder for `format`.
bool encoder_available(Compression format);

/// Loads the library that the encoder of `format` (one this build has) calls, so that a
/// missing one is told before anything is written. Returns true, or false after a message
/// that names the format and the library.
bool encoder_library_loads(Compression format, Messages& messages);

/// The encoder for `settings.format` (not Compression::none) writing to `sink`, or nullptr
/// when this build has none. It loads its library when made; where that fails, every write
/// fails (encoder_library_loads() tells why, first).
std::unique_ptr<Encoder> make_encoder(const EncoderSettings& settings, ByteSink& sink);
