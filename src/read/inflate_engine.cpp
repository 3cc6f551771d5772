#include "read/inflate_engine.h"

#if defined(TAR_WITH_ISAL)

namespace {

constexpr unsigned char GZIP_ID1 = 0x1f;
constexpr unsigned char ZLIB_PRESET_DICTIONARY = 0x20;  // in the header's second byte

// zlib judges a zlib header before anything else: a bad one is bad data, and one that asks
// for a preset dictionary cannot be inflated here. This engine must answer the same, as soon
// as the two header bytes have come. Returns ENGINE_OK while the header is fine or unseen.
int check_zlib_header(InflateEngine* e) {
    if (!e->zlib_wrapper || e->header_seen >= 2) return ENGINE_OK;
    if (e->header_seen == 0) e->cmf = e->next_in[0];
    const unsigned flg_at = e->header_seen == 0 ? 1 : 0;
    if (flg_at >= e->avail_in) return ENGINE_OK;
    const unsigned flg = e->next_in[flg_at];
    const bool valid = (e->cmf & 0x0F) == 8 && (e->cmf >> 4) <= 7 && (e->cmf * 256u + flg) % 31 == 0;
    if (!valid) return ENGINE_DATA_ERROR;
    return (flg & ZLIB_PRESET_DICTIONARY) != 0 ? ENGINE_NEED_DICT : ENGINE_OK;
}

}  // namespace

int engine_init(InflateEngine* e) {
    isal_inflate_init(&e->state);
    e->state.hist_bits = 15;
    e->wrapper_known = false;
    e->header_seen = 0;
    return 0;
}

int engine_inflate(InflateEngine* e) {
    if (!e->wrapper_known && e->avail_in > 0) {
        // A zlib header's first byte never has the gzip value.
        e->zlib_wrapper = e->next_in[0] != GZIP_ID1;
        e->state.crc_flag = e->zlib_wrapper ? ISAL_ZLIB : ISAL_GZIP;
        e->wrapper_known = true;
    }
    const int header = check_zlib_header(e);
    if (header != ENGINE_OK) return header;
    const unsigned held = e->avail_in;
    const unsigned room = e->avail_out;
    e->state.next_in = e->next_in;
    e->state.avail_in = e->avail_in;
    e->state.next_out = e->next_out;
    e->state.avail_out = e->avail_out;
    const int rc = isal_inflate(&e->state);
    e->next_in = e->state.next_in;
    e->avail_in = e->state.avail_in;
    e->next_out = e->state.next_out;
    e->avail_out = e->state.avail_out;
    const int consumed = static_cast<int>(held - e->avail_in);
    e->header_seen = e->header_seen + consumed < 2 ? e->header_seen + consumed : 2;
    if (rc == ISAL_NEED_DICT) return ENGINE_NEED_DICT;
    // Bad blocks, symbols, distances, wrappers and check values are all bad data.
    if (rc < 0) return ENGINE_DATA_ERROR;
    if (e->state.block_state == ISAL_BLOCK_FINISH) return ENGINE_STREAM_END;
    // It reads ahead of what it has decoded: without input it may still hold output.
    if (held == 0 && e->avail_out == room) return ENGINE_BUF_ERROR;
    return ENGINE_OK;
}

int engine_reset(InflateEngine* e) {
    isal_inflate_reset(&e->state);
    e->state.hist_bits = 15;
    e->wrapper_known = false;
    e->header_seen = 0;
    return ENGINE_OK;
}

void engine_end(InflateEngine*) {}

#else

namespace {

void load(InflateEngine* e) {
    e->stream.next_in = e->next_in;
    e->stream.avail_in = e->avail_in;
    e->stream.next_out = e->next_out;
    e->stream.avail_out = e->avail_out;
}

void store(InflateEngine* e) {
    e->next_in = e->stream.next_in;
    e->avail_in = e->stream.avail_in;
    e->next_out = e->stream.next_out;
    e->avail_out = e->stream.avail_out;
}

}  // namespace

int engine_init(InflateEngine* e) {
    e->stream.zalloc = nullptr;
    e->stream.zfree = nullptr;
    e->stream.opaque = nullptr;
    load(e);
    // 32 + 15: a 32 KiB window, gzip or zlib wrapper recognised by itself.
    return inflateInit2(&e->stream, 47) == Z_OK ? 0 : -1;
}

int engine_inflate(InflateEngine* e) {
    load(e);
    const int rc = inflate(&e->stream, Z_SYNC_FLUSH);
    store(e);
    return rc;
}

int engine_reset(InflateEngine* e) {
    load(e);
    const int rc = inflateReset(&e->stream);
    store(e);
    return rc;
}

void engine_end(InflateEngine* e) { inflateEnd(&e->stream); }

#endif
