// Where archive bytes come from: a file, a socket, a decoder over another source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

class Messages;

/// A stream of archive bytes. Reads are made a buffer at a time; what a source cannot do
/// (skip, kernel copies) it says by its result, and callers fall back to reading.
class ByteSource {
   public:
    virtual ~ByteSource() = default;

    /// Reads at most `count` bytes (count > 0). Returns the count read, 0 at the end of the
    /// input, or -1 on failure (with any message of the source's own already written).
    virtual long read(void* buffer, std::size_t count) = 0;

    /// What lend() returns when the source cannot lend: the caller reads.
    static constexpr long CANNOT_LEND = -2;
    /// Hands out the next bytes where the source holds them, without a copy: sets *bytes
    /// and returns their count (0 at the end, -1 on failure, as read() does). They stay
    /// valid until the next call on the source.
    virtual long lend(const char** /*bytes*/) { return CANNOT_LEND; }

    /// Bytes the source still holds after its position, or -1 when it cannot tell.
    virtual int64_t bytes_left() { return -1; }

    /// Where the next byte read lies in the regular file of descriptor(), which may also be
    /// read there by offset; -1 when the bytes are not a regular file's own.
    virtual int64_t file_position() const { return -1; }

    /// Moves forward `count` bytes without reading them, never past the end of the input.
    /// Returns the count skipped (fewer only at the end), or -1 when the source cannot skip
    /// (then nothing moved and the caller reads through).
    virtual int64_t skip(int64_t) { return -1; }

    /// Copies up to `count` bytes from the source into `file` inside the kernel. Returns
    /// the count copied, 0 at the end of input, or -1 when it cannot (nothing copied).
    virtual long copy_to_file(FileHandle, std::size_t) { return -1; }

    /// Called once when the archive's end has been reached: takes in and verifies what must
    /// still follow (a compressed stream's rest and check value). Returns true, or false
    /// after writing a message.
    virtual bool finish() { return true; }

    /// Called when the archive's bytes made no sense or ended too soon: a source that can tell
    /// why (a compressed stream that is damaged or cut) reads on, at most `limit` bytes, and
    /// writes that message. Returns true when it wrote one.
    virtual bool explain_failure(uint64_t) { return false; }

    /// Raw bytes taken from the origin (file, network) so far, for progress displays.
    virtual uint64_t origin_bytes() const { return 0; }
    /// Size of the origin when known in advance (a local file, a Content-Length), or -1.
    virtual int64_t origin_size() const { return -1; }

    /// The descriptor of the origin (file or socket), or -1.
    virtual int descriptor() const { return -1; }

    /// From now on writes its own messages to `messages`: the read-ahead thread's, once the
    /// source is read in a thread of its own (a download's messages of time-outs and resumed
    /// requests come while it reads). Sources that write none ignore it.
    virtual void use_messages(Messages&) {}
};
