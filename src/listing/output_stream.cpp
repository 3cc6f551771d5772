#include "listing/output_stream.h"

#include <cstring>

#include "platform/platform.h"

namespace {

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

int descriptor_write(int fd, const char* bytes, unsigned count) {
    return static_cast<int>(platform_write(fd, bytes, count));
}

int stream_flush(OutputStream* stream) {
    if (stream->fill == 0) return 0;
    const uint32_t count = stream->fill;
    stream->fill = 0;
    return write_out(stream, count);
}

int stream_put_char(OutputStream* stream, char c) {
    return stream_write(stream, &c, 1);
}

int stream_write(OutputStream* stream, const char* bytes, int n) {
    // A full buffer is written out only when one more byte comes.
    auto left = n > 0 ? static_cast<uint32_t>(n) : 0u;
    while (left > 0) {
        if (stream->fill >= stream->capacity && stream->fill != 0) {
            if (stream_flush(stream) < 0) return -1;
        }
        const uint32_t room = stream->capacity - stream->fill;
        const uint32_t take = left < room ? left : room;
        std::memcpy(stream->buffer + stream->fill, bytes, take);
        stream->fill += take;
        bytes += take;
        left -= take;
    }
    return 0;
}

int stream_put_string(OutputStream* stream, const char* text) {
    return stream_write(stream, text, static_cast<int>(std::strlen(text)));
}
