// The archive being written: every byte goes through here, collected in one buffer and
// written out in large pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/messages.h"
#include "common/progress.h"
#include "volume/volume_writer.h"
#include "write/encoder.h"
#include "write/write_behind.h"

class FilterProgram;

/// Collects the archive in one buffer and writes it to a descriptor it owns, or hands it
/// as it comes to an encoder when one is set (which collects its own blocks); counts every
/// byte put. Write failures end the run.
class ArchiveOutput : private ByteSink, private ThreadOwner {
   public:
    /// `name` is the archive's name in messages.
    ArchiveOutput(int fd, std::string name, Messages& messages);
    ~ArchiveOutput() override;
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    /// Appends `count` bytes. A write that fails ends the run with "write error!\n".
    void put(const void* bytes, std::size_t count);

    /// Appends the `count` bytes of a long record, written out on their own: a failure of
    /// the bytes before them ends the run with "write error!\n", of these with "short write".
    void put_record(const void* bytes, std::size_t count);

    /// Appends up to `count` bytes of the file open on `fd`. Returns the count appended:
    /// fewer when the file ended first, or when a read failed (its error in `error`, else 0).
    uint64_t put_file_data(int fd, uint64_t count, int* error);

    /// Whether put_file_data() copies PLATFORM_KERNEL_COPY_MIN bytes or more inside the
    /// kernel: the archive is a regular file, not compressed, and the kernel has not refused.
    bool takes_kernel_copies();

    /// Says that an archive entry begins with the next byte put (once per entry): where the
    /// encoder makes a seekable stream, a new frame may begin here.
    void entry_starts();

    /// Writes out everything put so far ("write error!\n" when that fails).
    void flush() { flush_with(Msg::write_error); }

    /// Writes out everything and closes the descriptor ("write error!\n" when that fails).
    void close_archive();

    /// Bytes put so far.
    uint64_t bytes() const { return bytes_; }
    /// The descriptor written.
    int descriptor() const { return fd_; }

    /// Tells `progress` (or nobody, with nullptr) how many bytes have been written.
    void set_progress(ProgressMeter* progress) { progress_ = progress; }

    /// Names the -I program the descriptor leads to (nullptr: none): a write that fails
    /// reports the program's end first.
    void set_program(FilterProgram* program) { program_ = program; }

    /// Compresses everything put from now on with the encoder for `settings` (not
    /// Compression::none). Returns false when this build has none for the format.
    bool compress(const EncoderSettings& settings);

    /// Keeps the first `count` bytes put from now on back and writes them at `offset` last,
    /// in close_archive(), after everything else is written behind them (the descriptor moves to
    /// `offset` + `count` at once). Until then the file keeps its own bytes there, so an
    /// archive whose end blocks lie at `offset` still ends there when the run stops half-way.
    /// Returns false when the descriptor cannot be moved.
    bool hold_first_bytes(int64_t offset, std::size_t count);

    /// Writes through `volumes` (which takes over the descriptor) from now on: a
    /// multi-volume archive. No kernel copies then.
    void split_volumes(VolumeWriter* volumes) { volumes_ = volumes; }

    /// From now on, writes the buffers by a thread of its own while the next are filled,
    /// where the archive is a regular file written as it is (no encoder, program, volumes
    /// or held bytes); a write that fails ends the run at the next buffer or flush() then.
    /// Kernel copies, long records and flush() wait for the buffers before them.
    void write_behind();

   private:
    void flush_with(Msg failure);
    // Passes the full buffer on: to the writer thread, else written out.
    void pass_on();
    void write_out(const void* bytes, std::size_t count, Msg failure);
    [[noreturn]] void fail_write(Msg failure, int err);
    /// The encoder's way out: straight to the descriptor.
    bool write_bytes(const void* bytes, std::size_t count) override;
    /// The run ends: the encoder's threads stop; the writer thread writes what it was
    /// given first, so that the archive ends where a run without it would have it end.
    void stop_threads() override;

    int fd_;
    std::string name_;
    Messages& messages_;
    std::unique_ptr<char[]> buffer_;  // the buffer filled where no writer thread writes
    char* out_;                       // bytes 0 to fill_-1 are put but not yet written
    std::size_t fill_ = 0;
    std::unique_ptr<WriteBehind> behind_;  // the writer thread, with out_ one of its buffers
    uint64_t bytes_ = 0;
    int kernel_copy_ = -1;  // 1 when the archive takes kernel copies, 0 when not, -1 untested
    uint64_t written_ = 0;  // bytes written out so far (compressed, with an encoder)
    ProgressMeter* progress_ = nullptr;
    std::unique_ptr<Encoder> encoder_;  // nullptr: the archive is written as it is
    // hold_first_bytes(): held_ takes the first hold_count_ bytes, written at hold_offset_.
    VolumeWriter* volumes_ = nullptr;
    std::string held_;
    std::size_t hold_count_ = 0;
    int64_t hold_offset_ = 0;
    FilterProgram* program_ = nullptr;
    ThreadOwnerEntry owner_entry_;  // last: gone first
};
