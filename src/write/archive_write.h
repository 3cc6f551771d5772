// The archive being written: every byte goes through here, collected in one buffer and
// written out in large pieces. archive_bytes counts what has been put.
#pragma once

#include <cstddef>
#include <cstdint>

/// Appends `count` bytes to the archive. A write that fails ends the run with "write error!\n".
void archive_put(const void* bytes, std::size_t count);

/// Writes `count` bytes of a long record: the buffer first, then these bytes unbuffered; a
/// failure of the buffered bytes ends the run with "write error!\n", of these with "short write".
void archive_put_record(const void* bytes, std::size_t count);

/// Appends `count` bytes of the file open on `fd` (read with the platform's read):
/// a failed read ends the run with "read error!\n", a file that ends early with "early eof!\n".
void archive_put_file_data(int fd, uint64_t count);

/// Writes out everything put so far ("write error!\n" when that fails).
void archive_flush();

/// Forgets what the buffer holds, as at program start.
void archive_write_reset();
