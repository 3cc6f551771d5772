// Buffered output for listing lines: bytes are collected in a fixed buffer and handed to
// a write function in one piece.
#pragma once

#include <cstdint>

/// Writes `count` bytes; returns the number written, or a negative value on failure.
using StreamWriteFn = int (*)(int fd, const char* bytes, unsigned count);

struct OutputStream {
    char* buffer;   // `capacity` bytes; bytes 0 to fill-1 are pending output, in order
    uint32_t fill;  // 0 to capacity
    uint32_t capacity;
    int fd;
    StreamWriteFn write_fn;
};

inline constexpr uint32_t STREAM_BUFFER_SIZE = 8192;

/// The write function of a descriptor: the platform's write of all bytes.
int descriptor_write(int fd, const char* bytes, unsigned count);

/// Stores one byte, writing out a full buffer first. Returns 0, or -1 when that write failed.
int stream_put_char(OutputStream* stream, char c);
/// Stores `n` bytes (none for n <= 0). Returns 0, or -1 when a write of a full buffer
/// failed (the bytes not yet stored are then dropped).
int stream_write(OutputStream* stream, const char* bytes, int n);
/// Stores the bytes of `text` before its NUL. Returns as stream_write.
int stream_put_string(OutputStream* stream, const char* text);
/// Writes out the pending bytes. Returns 0 when there were none, else the write result.
int stream_flush(OutputStream* stream);
