// The inflating path of archive_read: gzip- or zlib-wrapped input, inflated on demand.
#pragma once

/// Reads exactly `count` decompressed bytes into `buffer`. Returns count, fewer (0 when
/// nothing came) when the input ends first, or -1 on failure.
int inflate_read(int fd, char* buffer, int count);

/// Inflates the rest of the compressed input to its end so that its check value is verified.
void inflate_finish(int fd);
