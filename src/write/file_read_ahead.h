// The threads that read the first bytes of the files create mode archives next, while the
// writer is still at the entries before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "write/byte_ring.h"
#include "write/ordered_pool.h"

/// One file's read: what was asked, and what the read gave.
struct FileRead {
    int fd = -1;           // the open file (the pool's); -1 once the reader closed it
    std::size_t want = 0;  // bytes to read from the file's position
    char* data = nullptr;  // the bytes read: `got` of them (the pool's memory)
    std::size_t got = 0;
    int error = 0;              // a read failed with this error number (got: the bytes before it)
    bool ended = false;         // the file ended after `got` bytes, before `want`
    bool unread = false;        // no memory for the bytes: nothing was read, the file is as it was
    bool close_at_end = false;  // the reader closes fd once the read is over
    // With check_regular: the descriptor turned out to be no regular file's (this error;
    // nothing was read, and fd is closed), else 0.
    bool check_regular = false;
    int open_error = 0;
    // The file's size, modification and change times when the reader closed it (end_size -1: not
    // known), to tell a file that changed while it was read.
    int64_t end_size = -1;
    int64_t end_mtime = 0;
    uint32_t end_mtime_nsec = 0;
    int64_t end_ctime = 0;
};

/// Reads files in the order they are submitted, by up to `threads` threads, and hands the
/// reads back in that order. At most `max_files` reads, holding at most `max_bytes` bytes
/// between them, are in flight at once. A read that no thread has started when it is taken
/// is done by the caller at once, so that it never waits for a thread to wake. Without
/// threads (none asked for, or none to be had) every read is done so. All calls come from
/// one thread.
class FileReadAhead {
   public:
    /// `threads`: at least 0; `max_files` at least 1.
    FileReadAhead(int threads, std::size_t max_files, std::size_t max_bytes);
    /// Stops the readers (reads not started are dropped), waits for them and closes the
    /// files of the reads not released.
    ~FileReadAhead();
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;
    /// Has a fatal message of the run (whose thread owners are `owners`) stop the readers
    /// first.
    void stop_with(ThreadOwners& owners) { jobs_.stop_with(owners); }

    /// Whether a read of `want` bytes (at most max_bytes) may be submitted now; when not,
    /// take the oldest first.
    bool has_room(std::size_t want) const;
    /// Asks for `want` bytes (more than 0) of `fd` from its position, and takes the
    /// descriptor: the pool closes it, the reader as soon as the read is over when
    /// `close_at_end` (nothing more of the file is wanted), else release(). Call only when
    /// has_room(want).
    /// With `check_regular`, the reader first makes sure that fd (from
    /// platform_open_unchecked_in()) is a regular file's.
    void submit(int fd, std::size_t want, bool close_at_end, bool check_regular = false);
    /// The oldest read not released, once it is done (the same one again until release()).
    /// nullptr when none is in flight. It stays the caller's until release().
    FileRead* take_oldest();
    /// Frees what take_oldest() gave and closes its descriptor, if still open (until then
    /// the caller may read on from it).
    void release();

    /// Reads in flight (submitted, not released).
    std::size_t in_flight() const { return jobs_.in_flight(); }

   private:
    static void read_file(FileRead& read);

    std::vector<FileRead> slots_;
    ByteRing ring_;  // the bytes of the reads in flight, taken at submit(), freed at release()
    FileRead* taken_ = nullptr;  // what take_oldest() gave, until release()
    OrderedPool jobs_;           // last: its threads stop before the slots go
};
