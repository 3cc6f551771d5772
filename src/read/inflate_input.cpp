#include "read/inflate_input.h"

#include <cstdio>
#include <cstring>

#include "common/report.h"
#include "platform/platform.h"
#include "read/archive_read.h"

namespace {

// Below this many held bytes the holding area is topped up before inflating: a header
// block's worth of compressed input is always at hand when the input goes on.
constexpr unsigned REFILL_BELOW = 512;

constexpr unsigned char GZIP_ID1 = 0x1f;
constexpr unsigned char GZIP_ID2 = 0x8b;

int start(InflateReader* r) {
    r->stream.next_in = nullptr;
    r->stream.avail_in = 0;
    if (engine_init(&r->stream) != 0) return -1;
    r->ready = true;
    r->member_start = true;
    return 0;
}

// Moves the held bytes to the front and fetches once behind them.
// Returns the count fetched (0 at the end of input), or -1.
long refill(InflateReader* r, int fd) {
    const unsigned held = r->stream.avail_in;
    if (held > 0 && r->stream.next_in != r->input) {
        std::memmove(r->input, r->stream.next_in, held);
    }
    r->stream.next_in = r->input;
    const long n = r->fetch(fd, r->input + held, static_cast<long>(INFLATE_INPUT_SIZE - held));
    if (n < 0) {
        r->fetch_failed = true;
        return -1;
    }
    if (n == 0) {
        r->input_ended = true;
        return 0;
    }
    r->stream.avail_in = held + static_cast<unsigned>(n);
    return n;
}

// After the end of a member: starts the next one when the held input begins with a gzip
// member, as gzip -d does; anything else after the end is ignored. Returns 1 when a member
// follows, 0 when the stream is done, -1 when a fetch failed.
int next_member(InflateReader* r, int fd) {
    if (!r->member_is_gzip) return 0;
    // Two bytes tell; each fetch adds at least one, so this ends after at most three.
    while (r->stream.avail_in < 2 && !r->input_ended) {
        if (refill(r, fd) < 0) return -1;
    }
    if (r->stream.avail_in < 2 || r->stream.next_in[0] != GZIP_ID1 ||
        r->stream.next_in[1] != GZIP_ID2) {
        return 0;
    }
    const int rc = engine_reset(&r->stream);
    if (rc != ENGINE_OK) {
        std::fprintf(stderr, "inflate error %d\n", rc);
        r->failed_rc = rc;
        return -1;
    }
    r->member_start = true;
    return 1;
}

}  // namespace

int inflate_reader_read(InflateReader* r, int fd, char* buffer, int count) {
    if (r->failed_rc != 0 || r->fetch_failed) return -1;
    if (count <= 0) return 0;
    if (!r->ready && start(r) != 0) return -1;
    int delivered = 0;
    // Every pass fetches, consumes held input, produces output, or returns; a pass that
    // does none of these returns too, so the loop ends with the input.
    for (;;) {
        if (r->stream_done) return delivered;
        if (r->stream.avail_in < REFILL_BELOW && !r->input_ended && refill(r, fd) < 0) {
            return -1;
        }
        // Input over, nothing held: zlib may still hold output of codes it has taken in.
        const bool drained = r->stream.avail_in == 0;
        if (drained && r->member_start) return delivered;
        const bool last_pass = r->input_ended;
        if (r->member_start) {
            // A zlib header's first byte never has this value.
            r->member_is_gzip = r->stream.next_in[0] == GZIP_ID1;
            r->member_start = false;
        }

        const unsigned want = static_cast<unsigned>(count - delivered);
        const unsigned held = r->stream.avail_in;
        r->stream.next_out = reinterpret_cast<unsigned char*>(buffer + delivered);
        r->stream.avail_out = want;
        const int rc = engine_inflate(&r->stream);
        if (drained && rc == ENGINE_BUF_ERROR) return delivered;  // it held none
        // A preset dictionary cannot be supplied: the stream cannot go on.
        if (rc < 0 || rc == ENGINE_NEED_DICT) {
            std::fprintf(stderr, "inflate error %d\n", rc);
            r->failed_rc = rc;
            return -1;
        }
        const unsigned produced = want - r->stream.avail_out;
        delivered += static_cast<int>(produced);

        if (rc == ENGINE_STREAM_END) {
            const int next = next_member(r, fd);
            if (next < 0) return -1;
            if (next == 0) r->stream_done = true;
            if (delivered == count) return delivered;
            continue;
        }
        if (delivered == count) return delivered;
        if (last_pass) return delivered;
        if (produced == 0 && r->stream.avail_in == held) return delivered;
    }
}

int inflate_reader_finish(InflateReader* r, int fd) {
    static char sink[16384];
    for (;;) {
        const int n = inflate_reader_read(r, fd, sink, static_cast<int>(sizeof sink));
        if (n < 0) {
            // Inflate errors have been reported where they happened.
            if (r->failed_rc == 0) write_message("unexpected end of compressed input\n");
            return -1;
        }
        if (n < static_cast<int>(sizeof sink)) break;
    }
    if (!r->stream_done) {
        write_message("unexpected end of compressed input\n");
        return -1;
    }
    return 0;
}

void inflate_reader_release(InflateReader* r) {
    if (r->ready) engine_end(&r->stream);
    r->ready = false;
}

namespace {

InflateReader archive_inflater;  // the archive's compressed input, for the whole run

InflateReader* archive_reader() {
    if (archive_inflater.fetch == nullptr) archive_inflater.fetch = fetch_input;
    return &archive_inflater;
}

}  // namespace

int inflate_read(int fd, char* buffer, int count) {
    return inflate_reader_read(archive_reader(), fd, buffer, count);
}

void inflate_finish(int fd) {
    if (inflate_reader_finish(archive_reader(), fd) != 0) {
        // The message is out already: the rest of the fatal convention.
        platform_close(0);
        end_process(1);
    }
}

void reset_inflate_state() {
    inflate_reader_release(&archive_inflater);
    archive_inflater = InflateReader{};
}
