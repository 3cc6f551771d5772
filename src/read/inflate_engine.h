// The decompressor under the inflating reader: zlib's inflater, or ISA-L's where the build
// has it. Both speak zlib's result codes and recognise a gzip or zlib wrapper by itself.
#pragma once

#include <cstdint>

#if defined(TAR_WITH_ISAL)
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

struct InflateEngine {
    unsigned char* next_in;  // compressed bytes not yet consumed
    unsigned avail_in;
    unsigned char* next_out;  // room for decompressed bytes
    unsigned avail_out;
#if defined(TAR_WITH_ISAL)
    inflate_state state;
    int step;             // where in the wrapper's header the next byte belongs
    unsigned need;        // bytes left in the current part of the header
    bool gzip;            // the member has a gzip wrapper (else zlib)
    unsigned char cmf;    // the zlib header's first byte
    unsigned char flags;  // the gzip header's flags
    unsigned extra;       // length of the gzip extra field
    uint32_t header_crc;  // CRC-32 of the gzip header so far
#else
    z_stream stream;
#endif
};

// Results, as zlib has them.
inline constexpr int ENGINE_OK = 0;
inline constexpr int ENGINE_STREAM_END = 1;
inline constexpr int ENGINE_NEED_DICT = 2;
inline constexpr int ENGINE_DATA_ERROR = -3;
inline constexpr int ENGINE_BUF_ERROR = -5;  // no input and nothing held: no progress possible

/// Prepares the engine for a stream with a 32 KiB window. Returns 0, or -1.
int engine_init(InflateEngine* engine);
/// Inflates from next_in into next_out (flushing all it can). Returns ENGINE_OK,
/// ENGINE_STREAM_END at the end of a member, ENGINE_NEED_DICT, ENGINE_BUF_ERROR when called
/// without input and nothing came out, or a negative zlib code.
int engine_inflate(InflateEngine* engine);
/// Starts over for the next member, keeping next_in/avail_in. Returns ENGINE_OK or a negative code.
int engine_reset(InflateEngine* engine);
/// Frees what the engine allocated.
void engine_end(InflateEngine* engine);
