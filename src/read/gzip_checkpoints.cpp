#include "read/gzip_checkpoints.h"

#include <cstring>

#include "codec/zlib_library.h"
#include "read/input_refill.h"

// The inflater's state, behind the header's forward declaration.
struct GzipInflate {
    z_stream stream{};
    bool ready = false;  // inflateInit2 succeeded; inflateEnd is owed
};

namespace {

constexpr std::size_t INPUT_SIZE = 64 * 1024;
constexpr std::size_t WINDOW = 32 * 1024;  // deflate's longest distance
constexpr int RAW_BITS = -15;              // raw deflate, 32 KiB window
constexpr int GZIP_OR_ZLIB_BITS = 47;      // a gzip or zlib wrapper, found by its header
constexpr int MEMORY_LEVEL = 8;
constexpr int WINDOW_LEVEL = 6;
constexpr unsigned char GZIP_ID1 = 0x1f;
constexpr unsigned char GZIP_ID2 = 0x8b;
constexpr std::size_t GZIP_TRAILER = 8;  // CRC-32 and length

int init_inflate(const ZlibLibrary& zlib, GzipInflate* state, int bits) {
    state->stream = z_stream{};
    const int rc =
        zlib.inflateInit2_(&state->stream, bits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    state->ready = rc == Z_OK;
    return rc;
}

}  // namespace

bool pack_gzip_window(const ZlibLibrary& zlib, const unsigned char* window, std::size_t count,
                      std::string* out) {
    z_stream stream{};
    if (zlib.deflateInit2_(&stream, WINDOW_LEVEL, Z_DEFLATED, RAW_BITS, MEMORY_LEVEL,
                           Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                           static_cast<int>(sizeof(z_stream))) != Z_OK) {
        return false;
    }
    out->assign(zlib.deflateBound(&stream, static_cast<uLong>(count)), '\0');
    stream.next_in = const_cast<unsigned char*>(window);
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = reinterpret_cast<unsigned char*>(out->data());
    stream.avail_out = static_cast<uInt>(out->size());
    const int rc = zlib.deflate(&stream, Z_FINISH);
    out->resize(out->size() - stream.avail_out);
    zlib.deflateEnd(&stream);
    return rc == Z_STREAM_END;
}

bool unpack_gzip_window(const ZlibLibrary& zlib, const std::string& packed, std::string* out) {
    GzipInflate state;
    if (init_inflate(zlib, &state, RAW_BITS) != Z_OK) return false;
    out->assign(WINDOW, '\0');
    state.stream.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(packed.data()));
    state.stream.avail_in = static_cast<uInt>(packed.size());
    state.stream.next_out = reinterpret_cast<unsigned char*>(out->data());
    state.stream.avail_out = static_cast<uInt>(out->size());
    const int rc = zlib.inflate(&state.stream, Z_FINISH);
    out->resize(out->size() - state.stream.avail_out);
    zlib.inflateEnd(&state.stream);
    return rc == Z_STREAM_END;
}

GzipCheckpointSource::GzipCheckpointSource(ByteSource& raw, Messages& messages,
                                           std::vector<IndexCheckpoint>* checkpoints, int64_t span)
    : raw_(raw),
      messages_(messages),
      zlib_(std::make_unique<ZlibLibrary>()),
      inflate_(std::make_unique<GzipInflate>()),
      checkpoints_(checkpoints),
      span_(span),
      input_(new unsigned char[INPUT_SIZE]),
      window_(new unsigned char[WINDOW]) {}

GzipCheckpointSource::GzipCheckpointSource(ByteSource& raw, const IndexCheckpoint& point,
                                           Messages& messages)
    : raw_(raw),
      messages_(messages),
      zlib_(std::make_unique<ZlibLibrary>()),
      inflate_(std::make_unique<GzipInflate>()),
      resume_(&point),
      input_(new unsigned char[INPUT_SIZE]),
      in_(point.in),
      out_(point.out) {}

GzipCheckpointSource::~GzipCheckpointSource() {
    if (inflate_->ready) zlib_->inflateEnd(&inflate_->stream);
}

long GzipCheckpointSource::fail() {
    failed_ = true;
    return -1;
}

bool GzipCheckpointSource::start() {
    started_ = true;
    const LibraryLoad load = load_zlib_library(zlib_.get());
    if (!load.loaded) {
        report_library_failure(load, "gzip", messages_);
        return false;
    }
    if (resume_ == nullptr) {
        if (init_inflate(*zlib_, inflate_.get(), GZIP_OR_ZLIB_BITS) != Z_OK) {
            messages_.say(Msg::inflate_error, Z_MEM_ERROR);
            return false;
        }
        if (checkpoints_ != nullptr) checkpoints_->push_back(IndexCheckpoint{});
        return true;
    }
    std::string window;
    if (!unpack_gzip_window(*zlib_, resume_->window, &window) ||
        init_inflate(*zlib_, inflate_.get(), RAW_BITS) != Z_OK) {
        messages_.say(Msg::inflate_error, Z_DATA_ERROR);
        return false;
    }
    if (resume_->bits > 0) {
        unsigned char byte = 0;
        if (raw_.read(&byte, 1) != 1) {
            messages_.say(Msg::unexpected_end_of_compressed);
            return false;
        }
        (void)zlib_->inflatePrime(&inflate_->stream, resume_->bits, byte >> (8 - resume_->bits));
    }
    if (zlib_->inflateSetDictionary(&inflate_->stream,
                                    reinterpret_cast<const Bytef*>(window.data()),
                                    static_cast<uInt>(window.size())) != Z_OK) {
        messages_.say(Msg::inflate_error, Z_DATA_ERROR);
        return false;
    }
    return true;
}

long GzipCheckpointSource::refill() {
    return refill_input(raw_, input_.get(), INPUT_SIZE, &next_, &held_, &input_ended_);
}

bool GzipCheckpointSource::next_member() {
    const bool raw_member = resume_ != nullptr && !resumed_member_done_;
    if (raw_member) {
        // The first member was inflated raw: its trailer is still to be passed over.
        resumed_member_done_ = true;
        std::size_t trailer = GZIP_TRAILER;
        while (trailer > 0) {
            if (held_ == 0 && refill() <= 0) return false;
            const std::size_t take = held_ < trailer ? held_ : trailer;
            next_ += take;
            held_ -= take;
            in_ += static_cast<int64_t>(take);
            trailer -= take;
        }
    }
    while (held_ < 2) {
        const long n = refill();
        if (n < 0) return false;
        if (n == 0) break;
    }
    if (held_ < 2 || input_[next_] != GZIP_ID1 || input_[next_ + 1] != GZIP_ID2) return false;
    if (raw_member) {
        zlib_->inflateEnd(&inflate_->stream);
        inflate_->ready = false;
        if (init_inflate(*zlib_, inflate_.get(), GZIP_OR_ZLIB_BITS) != Z_OK) return false;
    } else if (zlib_->inflateReset(&inflate_->stream) != Z_OK) {
        return false;
    }
    if (checkpoints_ != nullptr && out_ - checkpoints_->back().out >= span_) {
        note_checkpoint(true);
    }
    return true;
}

void GzipCheckpointSource::note_checkpoint(bool fresh) {
    IndexCheckpoint point;
    point.out = out_;
    point.in = in_;
    if (!fresh) {
        point.bits = inflate_->stream.data_type & 7;
        // The window, oldest byte first: the ring from the next place to write.
        unsigned char linear[WINDOW];
        const std::size_t have =
            out_ < static_cast<int64_t>(WINDOW) ? static_cast<std::size_t>(out_) : WINDOW;
        const std::size_t at = static_cast<std::size_t>(out_ % static_cast<int64_t>(WINDOW));
        if (have < WINDOW) {
            std::memcpy(linear, window_.get(), have);
        } else {
            std::memcpy(linear, window_.get() + at, WINDOW - at);
            std::memcpy(linear + (WINDOW - at), window_.get(), at);
        }
        if (!pack_gzip_window(*zlib_, linear, have, &point.window) || point.window.empty()) return;
    }
    checkpoints_->push_back(std::move(point));
}

long GzipCheckpointSource::read(void* buffer, std::size_t count) {
    if (failed_) return -1;
    if (!started_ && !start()) return fail();
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    z_stream& stream = inflate_->stream;
    while (total < count && !ended_) {
        if (held_ == 0 && !input_ended_ && refill() < 0)
            return total > 0 ? static_cast<long>(total) : fail();
        stream.next_in = input_.get() + next_;
        stream.avail_in = static_cast<uInt>(held_);
        stream.next_out = out + total;
        stream.avail_out = static_cast<uInt>(count - total);
        const int rc = zlib_->inflate(&stream, checkpoints_ != nullptr ? Z_BLOCK : Z_NO_FLUSH);
        const std::size_t used = held_ - stream.avail_in;
        const std::size_t made = (count - total) - stream.avail_out;
        next_ += used;
        held_ -= used;
        in_ += static_cast<int64_t>(used);
        if (checkpoints_ != nullptr) {
            // The ring keeps the last WINDOW bytes given out.
            std::size_t from = made > WINDOW ? made - WINDOW : 0;
            while (from < made) {
                const std::size_t at = static_cast<std::size_t>(
                    (out_ + static_cast<int64_t>(from)) % static_cast<int64_t>(WINDOW));
                std::size_t run = WINDOW - at;
                if (run > made - from) run = made - from;
                std::memcpy(window_.get() + at, out + total + from, run);
                from += run;
            }
        }
        total += made;
        out_ += static_cast<int64_t>(made);
        if (rc == Z_STREAM_END) {
            if (!next_member()) ended_ = true;
            continue;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && used == 0 && made == 0)) {
            if (input_ended_) {
                messages_.say(Msg::unexpected_end_of_compressed);
                failed_ = true;
                return total > 0 ? static_cast<long>(total) : -1;
            }
            if (held_ == INPUT_SIZE || refill() < 0) {
                if (held_ == INPUT_SIZE) messages_.say(Msg::inflate_error, rc);
                failed_ = true;
                return total > 0 ? static_cast<long>(total) : -1;
            }
            continue;
        }
        if (rc != Z_OK) {
            messages_.say(Msg::inflate_error, rc);
            failed_ = true;
            return total > 0 ? static_cast<long>(total) : -1;
        }
        // At a block's end (not the last one's): a checkpoint when a span has gone by.
        if (checkpoints_ != nullptr && (stream.data_type & 128) != 0 &&
            (stream.data_type & 64) == 0 && out_ - checkpoints_->back().out >= span_) {
            note_checkpoint(false);
        }
    }
    return static_cast<long>(total);
}
