// Copying bytes from one place of a file to another, through one buffer.
#pragma once

#include <cstdint>

/// Copies `count` bytes at `from` of the file open on `fd` to `to` (the two stretches do not
/// overlap, or `to` lies before `from`: the copy goes front to back). Returns true, or false
/// when a read or write failed or the file ended first (the error left for the report).
bool copy_file_span(int fd, int64_t from, int64_t to, int64_t count);

/// Writes `count` zero bytes at `offset` of the file open on `fd`. Returns true, or false.
bool write_zeros(int fd, int64_t offset, int64_t count);
