// The single door through which every byte of the archive being read passes.
#pragma once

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
