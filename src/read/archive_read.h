// The single door through which every byte of the archive being read passes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

/// One fetch of at most `count` raw bytes. Returns the count (0 at the end of input), or -1.
using FetchInput = long (*)(int fd, void* buffer, long count);

/// One fetch of at most `count` raw bytes from the archive source: recv() on a socket,
/// read() on a file. Returns the count (0 at the end of input), or -1.
long fetch_input(int fd, void* buffer, long count);

/// Reads exactly `count` bytes of archive data (decompressed when compress_mode is set).
/// Returns count, fewer (0 when nothing came) when the input ends first, or -1 on failure.
int archive_read(int fd, char* buffer, int count);

/// Called once when the header loop has reached the end of the archive: takes in what the
/// rest of the input must still hold (the compressed stream's trailer). Fatal when it fails.
void archive_read_finish(int fd);

/// Consumes `count` bytes of archive data without keeping them (seeking where the input is
/// an uncompressed regular file). Returns count, fewer when the input ends first, or -1.
int64_t archive_skip(int fd, int64_t count);

/// Points `bytes` at the uncompressed bytes read ahead and not yet delivered; returns their
/// count (0 on the inflating path). archive_consume(n) then takes n of them as delivered.
long archive_buffered(const char** bytes);
void archive_consume(long count);

/// Fetches more uncompressed input behind the bytes buffered (see archive_buffered).
/// Returns the count now buffered, unchanged at the end of input, or -1 on failure.
long archive_fill(int fd);

/// Bytes an uncompressed regular-file input still holds behind the buffered ones, or -1.
int64_t archive_input_left(int fd);

/// With nothing buffered, copies up to `count` bytes of an uncompressed regular-file input
/// straight into `file`. Returns the count copied, 0 at the end, or -1 when it cannot.
long archive_copy_to_file(int fd, FileHandle file, long count);

/// Forgets everything read ahead, as at program start.
void archive_read_reset();
