// The one read-ahead window through which every byte of the archive being read passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/messages.h"
#include "common/progress.h"
#include "read/byte_source.h"

/// Reads a source ahead into one buffer and serves the reader from there. Entry data can
/// be taken straight from the buffer (held_bytes / consume / fill), skipped (by seeking
/// where the source can) or copied in the kernel (where the source can).
class ReadWindow {
   public:
    explicit ReadWindow(ByteSource& source);

    /// Reads exactly `count` bytes into `out`. Returns count, fewer (0 when nothing came)
    /// when the input ends first, or -1 on failure.
    long read(char* out, std::size_t count);

    /// The bytes read ahead and not yet consumed: held() of them at held_bytes().
    const char* held_bytes() const { return data_ + pos_; }
    std::size_t held() const { return len_ - pos_; }
    /// Takes `count` (at most held()) of the held bytes as delivered.
    void consume(std::size_t count) {
        pos_ += count;
        delivered_ += count;
    }

    /// The bytes of the archive delivered (read, consumed, skipped or copied) so far.
    uint64_t position() const { return delivered_; }

    /// Reads more behind the held bytes (moving them to the front of the buffer). Returns
    /// the count now held, unchanged at the end of input, or -1 on failure.
    long fill();

    /// Consumes `count` bytes without keeping them, seeking where the source can. Returns
    /// count, fewer when the input ends first, or -1 on failure.
    int64_t skip(int64_t count);

    /// Bytes the source still holds behind the held ones, or -1 when it cannot tell.
    int64_t source_left();

    /// Where the first held byte (the next one delivered) lies in the regular file the
    /// source reads, or -1 when its bytes are not a regular file's own.
    int64_t file_position() const;

    /// With nothing held, copies up to `count` bytes of the source straight into `file`.
    /// Returns the count copied, 0 at the end, or -1 when it cannot.
    long copy_to_file(FileHandle file, std::size_t count);

    /// Called once at the archive's end: the source verifies what must still follow.
    /// Returns true, or false after a message.
    bool finish() { return source_.finish(); }

    /// The source read.
    ByteSource& source() { return source_; }

    /// Ends the run because the archive's bytes made no sense or ended too soon: the source
    /// first says what it knows (a compressed stream damaged or cut), then `message` follows,
    /// with `values`.
    template <typename... Values>
    [[noreturn]] void fail(Messages& messages, Msg message, const Values&... values) {
        explain_failure();
        messages.fatal(message, values...);
    }

    /// Reads ahead at most `limit` bytes at a time (from 4096 on), for a reader whose
    /// entries' data others take from the source's file by offset.
    void limit_read_ahead(std::size_t limit);
    /// Starts the window at `size` bytes (from one header block to the limit) after each skip
    /// by seeking, instead of 4096: a listing wants little more than the next header there.
    void start_small_after_skips(std::size_t size);

    /// Tells `progress` (or nobody, with nullptr) how many of the origin's bytes have come.
    void set_progress(ProgressMeter* progress) { progress_ = progress; }

   private:
    long fetch(char* buffer, std::size_t count);
    int64_t skip_bytes(int64_t count);
    void explain_failure();

    ByteSource& source_;
    std::unique_ptr<char[]> bytes_;  // the window's own buffer
    // Where the held bytes are: bytes_, or memory the source lent (valid until it is read
    // again). Bytes pos_ to len_-1 of it are read but not yet delivered.
    const char* data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::size_t window_;   // size of the next refill
    std::size_t limit_;    // the largest refill
    std::size_t restart_;  // the first refill after a skip by seeking (at most limit_)
    bool ended_ = false;   // a read reported the end of input; none is made again
    uint64_t delivered_ = 0;
    ProgressMeter* progress_ = nullptr;
};
