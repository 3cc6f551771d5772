#include "listing/output_stream.h"

#include "format/tar_header.h"
#include "platform/platform.h"

namespace {

int descriptor_write(int fd, const char* bytes, unsigned count) {
    return static_cast<int>(platform_write(fd, bytes, count));
}

char stdout_bytes[STREAM_BUFFER_SIZE];
char stderr_bytes[STREAM_BUFFER_SIZE];

// Hands `count` bytes to the write function, continuing after a write that took only a
// part of them. Returns the total written, or the first negative result.
int write_out(OutputStream* stream, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const int n = stream->write_fn(stream->fd, stream->buffer + done, count - done);
        if (n < 0) return n;
        if (n == 0) break;  // a write function that makes no progress: give up, keep no loop
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int>(done);
}

}  // namespace

OutputStream stdout_stream = {stdout_bytes, 0, STREAM_BUFFER_SIZE, 1, descriptor_write};
OutputStream stderr_stream = {stderr_bytes, 0, STREAM_BUFFER_SIZE, 2, descriptor_write};

int stream_flush(OutputStream* stream) {
    if (stream->fill == 0) return 0;
    const uint32_t count = stream->fill;
    stream->fill = 0;
    return write_out(stream, count);
}

int stream_put_char(OutputStream* stream, char c) {
    if (stream->fill >= stream->capacity && stream->fill != 0) {
        if (stream_flush(stream) < 0) return -1;
    }
    stream->buffer[stream->fill++] = c;
    return 0;
}

int stream_write(OutputStream* stream, const char* bytes, int n) {
    for (int i = 0; i < n; ++i) {
        if (stream_put_char(stream, bytes[i]) < 0) return -1;
    }
    return 0;
}

int stream_put_string(OutputStream* stream, const char* text) {
    for (; *text != '\0'; ++text) {
        if (stream_put_char(stream, *text) < 0) return -1;
    }
    return 0;
}

int stream_put_unsigned(OutputStream* stream, uint64_t value) {
    char text[21];
    const std::size_t n = encode_decimal(text, sizeof text, value);
    return stream_write(stream, text, static_cast<int>(n));
}

void reset_output_streams() {
    stdout_stream.fill = 0;
    stderr_stream.fill = 0;
}
