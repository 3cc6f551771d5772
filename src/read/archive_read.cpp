#include "read/archive_read.h"

#include <cstddef>
#include <cstring>

#include "common/run_state.h"
#include "platform/platform.h"
#include "read/inflate_input.h"

long fetch_input(int fd, void* buffer, long count) {
    const auto n = static_cast<std::size_t>(count);
    return input_is_socket ? platform_recv(fd, buffer, n) : platform_read(fd, buffer, n);
}

namespace {

// Uncompressed input is read ahead into one buffer and served from there; a request at
// least as large as the read-ahead window bypasses it. After a skip by seeking, the window
// starts small again (a listing reads little more than the next header), and it doubles with
// every refill that was read through.
constexpr long AHEAD_MAX = 64 * 1024;
constexpr long AHEAD_MIN = 4096;

// Zero at start, so it costs nothing until used (not part of the program file).
char ahead_bytes[AHEAD_MAX];

struct ReadAhead {
    char* bytes;  // ahead_bytes
    long pos;     // bytes pos to len-1 are fetched but not yet delivered
    long len;
    long window;     // size of the next refill
    bool ended;      // a fetch reported the end of input; none is made again
    bool probed;     // the input has been asked whether it is a regular file
    int64_t size;    // size of a regular-file input, or -1
    int64_t offset;  // input position of the next fetched byte
};
constexpr ReadAhead AHEAD_START = {ahead_bytes, 0, 0, AHEAD_MAX, false, false, -1, 0};
ReadAhead ahead = AHEAD_START;

void probe(int fd) {
    if (ahead.probed) return;
    ahead.probed = true;
    ahead.size = input_is_socket ? -1 : platform_regular_file_size(fd);
}

// One fetch, counted. Returns as fetch_input.
long counted_fetch(int fd, char* buffer, long count) {
    const long n = fetch_input(fd, buffer, count);
    if (n == 0) ahead.ended = true;
    if (n > 0) ahead.offset += n;
    return n;
}

int plain_read(int fd, char* buffer, int count) {
    probe(fd);
    int total = 0;
    while (total < count) {
        if (ahead.pos < ahead.len) {
            const long n =
                ahead.len - ahead.pos < count - total ? ahead.len - ahead.pos : count - total;
            std::memcpy(buffer + total, ahead.bytes + ahead.pos, static_cast<std::size_t>(n));
            ahead.pos += n;
            total += static_cast<int>(n);
            continue;
        }
        if (ahead.ended) break;
        const long want = count - total;
        if (want >= ahead.window) {
            const long n = counted_fetch(fd, buffer + total, want);
            if (n < 0) return -1;
            total += static_cast<int>(n);
            continue;
        }
        const long n = counted_fetch(fd, ahead.bytes, ahead.window);
        if (n < 0) return -1;
        ahead.pos = 0;
        ahead.len = n;
        if (ahead.window < AHEAD_MAX) ahead.window *= 2;
    }
    return total;
}

}  // namespace

int archive_read(int fd, char* buffer, int count) {
    if (compress_mode != 0) return inflate_read(fd, buffer, count);
    return plain_read(fd, buffer, count);
}

int64_t archive_skip(int fd, int64_t count) {
    if (count <= 0) return 0;
    int64_t done = 0;
    if (compress_mode == 0) {
        probe(fd);
        done = ahead.len - ahead.pos < count ? ahead.len - ahead.pos : count;
        ahead.pos += static_cast<long>(done);
        if (done == count) return done;
        if (ahead.size >= 0 && !ahead.ended) {
            // A regular file: seek, but never past its end, so a cut archive still reads short.
            const int64_t left = ahead.size > ahead.offset ? ahead.size - ahead.offset : 0;
            const int64_t step = count - done < left ? count - done : left;
            if (platform_skip_forward(fd, step) == 0) {
                ahead.offset += step;
                ahead.window = AHEAD_MIN;
                done += step;
                if (done == count || step == left) return done;
            }
        }
        // Not seekable (or the seek failed): read through.
    }
    static char piece[16384];
    while (done < count) {
        const int64_t want = count - done;
        const int n = want < static_cast<int64_t>(sizeof piece) ? static_cast<int>(want)
                                                                : static_cast<int>(sizeof piece);
        const int got = archive_read(fd, piece, n);
        if (got < 0) return -1;
        done += got;
        if (got < n) break;
    }
    return done;
}

long archive_buffered(const char** bytes) {
    if (compress_mode != 0) return 0;
    *bytes = ahead.bytes + ahead.pos;
    return ahead.len - ahead.pos;
}

void archive_consume(long count) {
    ahead.pos += count;
}

long archive_fill(int fd) {
    probe(fd);
    const long held = ahead.len - ahead.pos;
    if (ahead.ended || held == AHEAD_MAX) return held;
    if (ahead.pos > 0) {
        std::memmove(ahead.bytes, ahead.bytes + ahead.pos, static_cast<std::size_t>(held));
        ahead.pos = 0;
        ahead.len = held;
    }
    const long n = counted_fetch(fd, ahead.bytes + held, AHEAD_MAX - held);
    if (n < 0) return -1;
    ahead.len = held + n;
    return ahead.len;
}

int64_t archive_input_left(int fd) {
    if (compress_mode != 0) return -1;
    probe(fd);
    if (ahead.size < 0 || ahead.ended) return -1;
    return ahead.size > ahead.offset ? ahead.size - ahead.offset : 0;
}

long archive_copy_to_file(int fd, FileHandle file, long count) {
    if (compress_mode != 0 || ahead.pos < ahead.len || ahead.size < 0 || ahead.ended) return -1;
    const long n = platform_copy_to_file(fd, file, static_cast<std::size_t>(count));
    if (n > 0) ahead.offset += n;
    return n;
}

void archive_read_finish(int fd) {
    if (compress_mode != 0) inflate_finish(fd);
}

void archive_read_reset() {
    ahead = AHEAD_START;
}
