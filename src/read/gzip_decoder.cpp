#include "read/gzip_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/messages.h"
#include "read/gzip_header.h"

#if defined(TAR_WITH_ISAL)
#include "codec/isal_library.h"
#else
#include "codec/zlib_library.h"
#endif

namespace {

#if defined(TAR_WITH_ISAL)
using InflateLibrary = IsalLibrary;
LibraryLoad load_inflate_library(InflateLibrary* library) {
    return load_isal_library(library);
}
#else
using InflateLibrary = ZlibLibrary;
LibraryLoad load_inflate_library(InflateLibrary* library) {
    return load_zlib_library(library);
}
#endif

// The inflater's view of the buffers, whichever library does the work.
struct InflateEngine {
    unsigned char* next_in;  // compressed bytes not yet consumed
    unsigned avail_in;
    unsigned char* next_out;  // room for decompressed bytes
    unsigned avail_out;
    const InflateLibrary* library;  // the decoder's, loaded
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
constexpr int ENGINE_OK = 0;
constexpr int ENGINE_STREAM_END = 1;
constexpr int ENGINE_NEED_DICT = 2;
constexpr int ENGINE_DATA_ERROR = -3;
constexpr int ENGINE_MEM_ERROR = -4;
constexpr int ENGINE_BUF_ERROR = -5;  // no input and nothing held: no progress possible
// The member's check value (or its size) does not match the data: bad data, told apart for
// the message.
constexpr int ENGINE_CHECK_ERROR = -103;

}  // namespace

#if defined(TAR_WITH_ISAL)

// ISA-L inflates the deflate data and checks the trailer; the wrapper's header is read here,
// byte by byte as it arrives, and judged as zlib judges it. (ISA-L's own header reader is
// not used: it reads uninitialised memory on some damaged headers, so its answer could
// depend on what lay in memory.)

namespace {

constexpr unsigned char ZLIB_PRESET_DICTIONARY = 0x20;  // in the header's second byte

enum Step {
    ID1,         // first byte: tells gzip from zlib
    GZIP_ID,     // second gzip byte
    GZIP_CM,     // method
    GZIP_FLG,    // flags
    GZIP_FIXED,  // time, extra flags, system: `need` bytes left
    GZIP_XLEN,   // length of the extra field: `need` bytes left
    GZIP_EXTRA,  // the extra field: `need` bytes left
    GZIP_NAME,   // up to a NUL
    GZIP_COMMENT,
    GZIP_HCRC,  // the header's CRC-16: `need` bytes left
    ZLIB_FLG,
    ZLIB_DICTID,  // `need` bytes left
    BODY,         // deflate data and trailer: ISA-L's
};

// The step after the fixed part, the extra field, the name or the comment.
Step after(unsigned char flags, Step done) {
    if (done < GZIP_XLEN && (flags & GZIP_FEXTRA) != 0) return GZIP_XLEN;
    if (done < GZIP_NAME && (flags & GZIP_FNAME) != 0) return GZIP_NAME;
    if (done < GZIP_COMMENT && (flags & GZIP_FCOMMENT) != 0) return GZIP_COMMENT;
    if ((flags & GZIP_FHCRC) != 0) return GZIP_HCRC;
    return BODY;
}

void enter(InflateEngine* e, int step, unsigned need) {
    e->step = step;
    e->need = need;
    if (step == BODY) e->state.crc_flag = e->gzip ? ISAL_GZIP_NO_HDR_VER : ISAL_ZLIB_NO_HDR_VER;
}

// Goes on with the part of the gzip header that follows `done`.
void next_part(InflateEngine* e, Step done) {
    const Step step = after(e->flags, done);
    enter(e, step, step == GZIP_XLEN || step == GZIP_HCRC ? 2 : 0);
    e->extra = 0;
}

// Takes one header byte. Returns ENGINE_OK, ENGINE_DATA_ERROR or ENGINE_NEED_DICT.
int header_byte(InflateEngine* e, unsigned char c) {
    if (e->step != GZIP_HCRC) e->header_crc = e->library->crc32_gzip_refl(e->header_crc, &c, 1);
    switch (e->step) {
        case ID1:
            e->gzip = c == GZIP_ID1;
            e->cmf = c;
            if (e->gzip) {
                enter(e, GZIP_ID, 0);
                return ENGINE_OK;
            }
            // The zlib header: deflate, a window of at most 32 KiB.
            if ((c & 0x0F) != DEFLATE_METHOD || (c >> 4) > 7) return ENGINE_DATA_ERROR;
            enter(e, ZLIB_FLG, 0);
            return ENGINE_OK;
        case GZIP_ID:
            if (c != GZIP_ID2) return ENGINE_DATA_ERROR;
            enter(e, GZIP_CM, 0);
            return ENGINE_OK;
        case GZIP_CM:
            if (c != DEFLATE_METHOD) return ENGINE_DATA_ERROR;
            enter(e, GZIP_FLG, 0);
            return ENGINE_OK;
        case GZIP_FLG:
            if ((c & GZIP_RESERVED) != 0) return ENGINE_DATA_ERROR;
            e->flags = c;
            enter(e, GZIP_FIXED, 6);
            return ENGINE_OK;
        case GZIP_FIXED:
            if (--e->need == 0) next_part(e, GZIP_FIXED);
            return ENGINE_OK;
        case GZIP_XLEN:
            // Little-endian: the low byte comes first.
            e->extra |= static_cast<unsigned>(c) << (e->need == 2 ? 0 : 8);
            if (--e->need > 0) return ENGINE_OK;
            if (e->extra > 0) {
                enter(e, GZIP_EXTRA, e->extra);
            } else {
                next_part(e, GZIP_EXTRA);
            }
            return ENGINE_OK;
        case GZIP_EXTRA:
            if (--e->need == 0) next_part(e, GZIP_EXTRA);
            return ENGINE_OK;
        case GZIP_NAME:
            if (c == 0) next_part(e, GZIP_NAME);
            return ENGINE_OK;
        case GZIP_COMMENT:
            if (c == 0) next_part(e, GZIP_COMMENT);
            return ENGINE_OK;
        case GZIP_HCRC: {
            const unsigned expected = (e->header_crc >> (e->need == 2 ? 0 : 8)) & 0xFF;
            if (c != expected) return ENGINE_DATA_ERROR;
            if (--e->need == 0) enter(e, BODY, 0);
            return ENGINE_OK;
        }
        case ZLIB_FLG:
            if ((e->cmf * 256u + c) % 31 != 0) return ENGINE_DATA_ERROR;
            if ((c & ZLIB_PRESET_DICTIONARY) != 0) {
                enter(e, ZLIB_DICTID, 4);
            } else {
                enter(e, BODY, 0);
            }
            return ENGINE_OK;
        case ZLIB_DICTID:
            // zlib asks for the dictionary once its identifier has come.
            return --e->need == 0 ? ENGINE_NEED_DICT : ENGINE_OK;
        default:
            return ENGINE_OK;
    }
}

void start_member(InflateEngine* e) {
    e->state.hist_bits = 15;
    e->header_crc = 0;
    enter(e, ID1, 0);
}

// Prepares the engine for a stream with a 32 KiB window. Returns 0, or -1.
int engine_init(InflateEngine* e) {
    e->library->isal_inflate_init(&e->state);
    start_member(e);
    return 0;
}

int engine_inflate(InflateEngine* e) {
    const unsigned held = e->avail_in;
    while (e->step != BODY && e->avail_in > 0) {
        const int rc = header_byte(e, *e->next_in);
        ++e->next_in;
        --e->avail_in;
        if (rc != ENGINE_OK) return rc;
    }
    if (e->step != BODY) return held > 0 ? ENGINE_OK : ENGINE_BUF_ERROR;

    const unsigned room = e->avail_out;
    const unsigned body_in = e->avail_in;
    e->state.next_in = e->next_in;
    e->state.avail_in = e->avail_in;
    e->state.next_out = e->next_out;
    e->state.avail_out = e->avail_out;
    const int rc = e->library->isal_inflate(&e->state);
    e->next_in = e->state.next_in;
    e->avail_in = e->state.avail_in;
    e->next_out = e->state.next_out;
    e->avail_out = e->state.avail_out;
    if (rc == ISAL_NEED_DICT) return ENGINE_NEED_DICT;
    // Bad blocks, symbols, distances and check values are all bad data. Before a check value
    // that does not match, all output is the stream's; before other damage ISA-L may have
    // written ahead of the bad code, so nothing of this call counts as output.
    if (rc < 0) {
        if (rc == ISAL_INCORRECT_CHECKSUM) return ENGINE_CHECK_ERROR;
        e->next_out -= room - e->avail_out;
        e->avail_out = room;
        return ENGINE_DATA_ERROR;
    }
    if (e->state.block_state == ISAL_BLOCK_FINISH) return ENGINE_STREAM_END;
    // It reads ahead of what it has decoded: without input it may still hold output.
    if (held == 0 && body_in == 0 && e->avail_out == room) return ENGINE_BUF_ERROR;
    return ENGINE_OK;
}

int engine_reset(InflateEngine* e) {
    e->library->isal_inflate_reset(&e->state);
    start_member(e);
    return ENGINE_OK;
}

void engine_end(InflateEngine*) {}

}  // namespace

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

int engine_init(InflateEngine* e) {
    e->stream.zalloc = nullptr;
    e->stream.zfree = nullptr;
    e->stream.opaque = nullptr;
    load(e);
    // 32 + 15: a 32 KiB window, gzip or zlib wrapper recognised by itself.
    const int rc =
        e->library->inflateInit2_(&e->stream, 47, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    return rc == Z_OK ? 0 : -1;
}

int engine_inflate(InflateEngine* e) {
    load(e);
    const int rc = e->library->inflate(&e->stream, Z_SYNC_FLUSH);
    store(e);
    // zlib tells a trailer that does not match by its message alone.
    if (rc == Z_DATA_ERROR && e->stream.msg != nullptr &&
        (std::strcmp(e->stream.msg, "incorrect data check") == 0 ||
         std::strcmp(e->stream.msg, "incorrect length check") == 0)) {
        return ENGINE_CHECK_ERROR;
    }
    return rc;
}

int engine_reset(InflateEngine* e) {
    load(e);
    const int rc = e->library->inflateReset(&e->stream);
    store(e);
    return rc;
}

void engine_end(InflateEngine* e) {
    e->library->inflateEnd(&e->stream);
}

}  // namespace

#endif

namespace {

class GzipDecoder final : public Decoder {
   public:
    GzipDecoder() : load_(load_inflate_library(&library_)) { engine_.library = &library_; }
    ~GzipDecoder() override {
        if (ready_) engine_end(&engine_);
    }
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (!ready_) {
            if (!load_.loaded) return {0, 0, DecodeStatus::failed};
            engine_.next_in = nullptr;
            engine_.avail_in = 0;
            if (engine_init(&engine_) != 0) {
                last_rc_ = ENGINE_MEM_ERROR;
                return {0, 0, DecodeStatus::failed};
            }
            ready_ = true;
        }
        if (member_start_ && in_len > 0) {
            // A zlib header's first byte never has this value.
            member_is_gzip_ = in[0] == GZIP_ID1;
            member_start_ = false;
        }
        const auto in_count = static_cast<unsigned>(in_len < MAX_COUNT ? in_len : MAX_COUNT);
        const auto out_count = static_cast<unsigned>(out_len < MAX_COUNT ? out_len : MAX_COUNT);
        if (HOLD_BACK) return decode_in_granules(in, in_count, out, out_count);
        engine_.next_in = const_cast<unsigned char*>(in);
        engine_.avail_in = in_count;
        engine_.next_out = out;
        engine_.avail_out = out_count;
        const int rc = engine_inflate(&engine_);
        last_rc_ = rc;
        return {in_count - engine_.avail_in, out_count - engine_.avail_out, status_of(rc)};
    }

    // Only gzip members follow one another; a zlib stream is one.
    std::size_t magic_size() const override { return member_is_gzip_ ? 2 : 0; }

    bool starts_member(const unsigned char* bytes) const override {
        return bytes[0] == GZIP_ID1 && bytes[1] == GZIP_ID2;
    }

    bool start_next_member() override {
        if (!load_.loaded) return false;
        const int rc = engine_reset(&engine_);
        if (rc != ENGINE_OK) {
            last_rc_ = rc;
            return false;
        }
        member_start_ = true;
        return true;
    }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "gzip", messages);
        } else if (last_rc_ == ENGINE_CHECK_ERROR) {
            // A zlib stream's check value is no CRC: its message stays zlib's code.
            if (member_is_gzip_) {
                messages.say(Msg::gzip_check_mismatch);
            } else {
                messages.say(Msg::inflate_error, ENGINE_DATA_ERROR);
            }
        } else {
            messages.say(Msg::inflate_error, last_rc_);
        }
    }

   private:
    // The engine counts in unsigned ints; larger buffers are taken in several calls.
    static constexpr std::size_t MAX_COUNT = 1u << 30;

#if defined(TAR_WITH_ISAL)
    // On damage other than a check value ISA-L's output of the failing call is dropped, so
    // what is kept would depend on where the calls began, that is on the sizes of the
    // caller's reads. Output is therefore made in granules of the decoded stream (counted
    // from its start), no call crossing the end of one, and given only once its granule is
    // whole (or its member, or the input, has ended): damage loses the granule it lies in,
    // whatever the reads.
    static constexpr bool HOLD_BACK = true;
#else
    // zlib's output before damage is exactly the stream's, in any split of the calls.
    static constexpr bool HOLD_BACK = false;
#endif
    static constexpr unsigned GRANULE = 16384;

    static DecodeStatus status_of(int rc) {
        switch (rc) {
            case ENGINE_OK:
                return DecodeStatus::progress;
            case ENGINE_STREAM_END:
                return DecodeStatus::member_end;
            case ENGINE_BUF_ERROR:
                return DecodeStatus::stalled;
            default:
                // A preset dictionary cannot be supplied: the stream cannot go on.
                return DecodeStatus::failed;
        }
    }

    // Gives held output that is final; once all is given, the status that ended it.
    DecodeStep give_held(std::size_t consumed, unsigned char* out, unsigned out_count) {
        const unsigned n = std::min(out_count, held_ - held_given_);
        std::memcpy(out, hold_.get() + held_given_, n);
        held_given_ += n;
        DecodeStatus status = DecodeStatus::progress;
        if (held_given_ == held_) {
            final_ = false;
            held_ = 0;
            held_given_ = 0;
            status = after_held_;
            after_held_ = DecodeStatus::progress;
        }
        return {consumed, n, status};
    }

    // Runs the engine into `target` up to the end of the current granule at most.
    int inflate_to(unsigned char*& next_in, unsigned& avail_in, unsigned char* target,
                   unsigned room) {
        engine_.next_in = next_in;
        engine_.avail_in = avail_in;
        engine_.next_out = target;
        engine_.avail_out = room;
        const int rc = engine_inflate(&engine_);
        next_in = engine_.next_in;
        avail_in = engine_.avail_in;
        last_rc_ = rc;
        return rc;
    }

    DecodeStep decode_in_granules(const unsigned char* in, unsigned in_count, unsigned char* out,
                                  unsigned out_count) {
        if (final_) return give_held(0, out, out_count);
        auto* next_in = const_cast<unsigned char*>(in);
        unsigned avail_in = in_count;
        const unsigned to_boundary = GRANULE - static_cast<unsigned>(decoded_ % GRANULE);
        if (held_ == 0 && in_count > 0 && out_count >= to_boundary) {
            // Straight into the caller's buffer, given once the granule (or member) ends.
            const int rc = inflate_to(next_in, avail_in, out, to_boundary);
            const unsigned made = to_boundary - engine_.avail_out;
            decoded_ += made;
            if (rc != ENGINE_OK || made == to_boundary) {
                return {in_count - avail_in, made, status_of(rc)};
            }
            // Not whole yet: held until it is.
            if (hold_ == nullptr) hold_.reset(new unsigned char[GRANULE]);
            std::memcpy(hold_.get(), out, made);
            held_ = made;
            if (avail_in == 0) return {in_count, 0, DecodeStatus::progress};
        }
        if (hold_ == nullptr) hold_.reset(new unsigned char[GRANULE]);
        // Into the holding area until the granule is whole, the input given is used up (or,
        // once the input is over, no progress comes), the member ends or damage comes.
        int rc = ENGINE_OK;
        for (;;) {
            const unsigned room = GRANULE - static_cast<unsigned>(decoded_ % GRANULE);
            const unsigned before_in = avail_in;
            rc = inflate_to(next_in, avail_in, hold_.get() + held_, room);
            const unsigned made = room - engine_.avail_out;
            held_ += made;
            decoded_ += made;
            if (rc != ENGINE_OK || made == room) break;
            if (in_count > 0 && avail_in == 0) break;
            if (made == 0 && avail_in == before_in) break;
        }
        const std::size_t consumed = in_count - avail_in;
        if (rc != ENGINE_OK && rc != ENGINE_STREAM_END && rc != ENGINE_BUF_ERROR &&
            rc != ENGINE_CHECK_ERROR) {
            // The granule the damage lies in is lost (all before a check value that does not
            // match is the stream's).
            decoded_ -= held_;
            held_ = 0;
            return {consumed, 0, DecodeStatus::failed};
        }
        if (rc == ENGINE_OK && decoded_ % GRANULE != 0)
            return {consumed, 0, DecodeStatus::progress};
        if (held_ == 0) return {consumed, 0, status_of(rc)};
        final_ = true;
        after_held_ = status_of(rc);
        return give_held(consumed, out, out_count);
    }

    std::unique_ptr<unsigned char[]> hold_;  // GRANULE bytes, made on first use
    unsigned held_ = 0;        // decoded bytes in hold_, of the current granule (or final)
    unsigned held_given_ = 0;  // of those, given already
    bool final_ = false;       // all of hold_ may be given (then after_held_ comes)
    DecodeStatus after_held_ = DecodeStatus::progress;
    uint64_t decoded_ = 0;  // bytes decoded from the stream's start

    InflateLibrary library_;
    LibraryLoad load_;
    InflateEngine engine_{};
    bool ready_ = false;
    bool member_start_ = true;
    bool member_is_gzip_ = false;
    int last_rc_ = ENGINE_OK;
};

}  // namespace

std::unique_ptr<Decoder> make_gzip_decoder() {
    return std::make_unique<GzipDecoder>();
}
