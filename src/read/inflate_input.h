// The inflating path of archive_read: gzip- or zlib-wrapped input, inflated on demand.
#pragma once

#include "read/inflate_engine.h"

#include "read/archive_read.h"

/// Size of the holding area for compressed input.
inline constexpr int INFLATE_INPUT_SIZE = 16384;

/// The state of one compressed input. Zero-initialised before first use, apart from `fetch`.
struct InflateReader {
    FetchInput fetch;      // where compressed bytes come from
    InflateEngine stream;  // next_in/avail_in: the bytes of `input` not yet consumed
    bool ready;            // the stream is initialised
    bool input_ended;      // a fetch reported the end of input; none is made again
    bool member_start;     // the next inflate call sees the first bytes of a member
    bool member_is_gzip;   // the current member has a gzip wrapper (else a zlib one)
    bool stream_done;      // the last member has ended: no more output, trailing bytes ignored
    int failed_rc;         // the inflate result that failed the stream (reported), or 0
    bool fetch_failed;     // a fetch failed
    unsigned char input[INFLATE_INPUT_SIZE];  // holding area; unconsumed bytes start at next_in
};

/// Reads exactly `count` (at least 1) decompressed bytes from `reader` into `buffer`.
/// Returns count, fewer (0 when nothing came) when no more output can come, or -1 when a
/// fetch or the inflater failed ("inflate error %d\n" is written for the inflater).
int inflate_reader_read(InflateReader* reader, int fd, char* buffer, int count);

/// Inflates what is left of the compressed input to its end, so that every member's check
/// value is verified. Returns 0 when the stream ended whole, or -1 after writing a message
/// (damaged stream, or input that ended before the stream did).
int inflate_reader_finish(InflateReader* reader, int fd);

/// Frees the inflater's state. The run never calls it (process exit reclaims it); tests do.
void inflate_reader_release(InflateReader* reader);

/// Reads exactly `count` decompressed bytes of the archive into `buffer`. Returns count,
/// fewer (0 when nothing came) when the input ends first, or -1 on failure.
int inflate_read(int fd, char* buffer, int count);

/// Inflates the rest of the compressed archive to its end so that its check value is
/// verified. Ends the process with status 1 when that fails.
void inflate_finish(int fd);

/// Frees the archive's inflater and puts it back as it is at program start.
void reset_inflate_state();
