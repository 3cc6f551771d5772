#include "read/xz_blocks.h"

#include <cstdlib>
#include <cstring>

#include "codec/xz_library.h"
#include "read/decoder.h"
#include "read/decoding_source.h"
#include "read/input_refill.h"
#include "read/prefixed_source.h"

namespace {

constexpr std::size_t XZ_HEADER = LZMA_STREAM_HEADER_SIZE;  // 12 bytes, as the footer
constexpr uint64_t MEMORY_LIMIT = uint64_t{256} << 20;
constexpr std::size_t INPUT_SIZE = 64 * 1024;
constexpr int64_t LARGEST_INDEX = int64_t{64} << 20;
// Streams looked at from the end before the rest is given up on (a file of many tiny
// streams is decoded from its start instead).
constexpr int MOST_STREAMS = 4096;

struct StreamBlocks {
    int64_t start = 0;  // the stream's first byte in the file
    std::string header;
    uint64_t decoded = 0;                               // its decoded size
    std::vector<std::pair<uint64_t, uint64_t>> blocks;  // (compressed, decoded) stream offsets
};

// The stream that ends at `end` (its padding passed over), or false.
bool read_stream(const XzLibrary& xz, const ReadAtFn& read_at, int64_t* end, StreamBlocks* out) {
    std::string bytes;
    // Stream padding: zero bytes in fours.
    while (*end >= static_cast<int64_t>(XZ_HEADER) * 2) {
        if (!read_at(*end - 4, 4, &bytes)) return false;
        if (bytes != std::string(4, '\0')) break;
        *end -= 4;
    }
    if (*end < static_cast<int64_t>(XZ_HEADER) * 2) return false;
    if (!read_at(*end - static_cast<int64_t>(XZ_HEADER), XZ_HEADER, &bytes)) return false;
    lzma_stream_flags footer{};
    if (xz.lzma_stream_footer_decode(&footer, reinterpret_cast<const uint8_t*>(bytes.data())) !=
        LZMA_OK) {
        return false;
    }
    const auto index_size = static_cast<int64_t>(footer.backward_size);
    const int64_t index_at = *end - static_cast<int64_t>(XZ_HEADER) - index_size;
    if (index_size > LARGEST_INDEX || index_at < static_cast<int64_t>(XZ_HEADER)) return false;
    if (!read_at(index_at, static_cast<std::size_t>(index_size), &bytes)) return false;
    lzma_index* index = nullptr;
    uint64_t memory = MEMORY_LIMIT;
    size_t in_pos = 0;
    if (xz.lzma_index_buffer_decode(&index, &memory, nullptr,
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &in_pos,
                                    bytes.size()) != LZMA_OK) {
        return false;
    }
    const auto stream_size = static_cast<int64_t>(xz.lzma_index_stream_size(index));
    out->decoded = xz.lzma_index_uncompressed_size(index);
    lzma_index_iter iter;
    xz.lzma_index_iter_init(&iter, index);
    while (!xz.lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
        out->blocks.emplace_back(iter.block.compressed_stream_offset,
                                 iter.block.uncompressed_stream_offset);
    }
    xz.lzma_index_end(index, nullptr);
    out->start = *end - stream_size;
    if (out->start < 0 || !read_at(out->start, XZ_HEADER, &out->header)) return false;
    *end = out->start;
    return true;
}

// Decodes one xz stream from one of its blocks, block after block, up to its index; then
// the streams after it through the decoder of whole streams.
class XzBlockSource : public ByteSource {
   public:
    XzBlockSource(ByteSource& raw, const IndexCheckpoint& point, Messages& messages)
        : raw_(raw), point_(point), messages_(messages), input_(new unsigned char[INPUT_SIZE]) {}
    ~XzBlockSource() override {
        if (coding_) xz_.lzma_end(&stream_);
        free_filters();
    }
    XzBlockSource(const XzBlockSource&) = delete;
    XzBlockSource& operator=(const XzBlockSource&) = delete;

    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override { return raw_.origin_bytes(); }

   private:
    bool start();
    bool start_block();
    bool hand_over();
    long refill();
    long fail(lzma_ret rc) {
        messages_.say(Msg::xz_index_block_failed, static_cast<int>(rc));
        failed_ = true;
        return -1;
    }
    void free_filters() {
        for (lzma_filter& filter : filters_) {
            std::free(filter.options);
            filter.options = nullptr;
        }
    }

    ByteSource& raw_;
    IndexCheckpoint point_;
    Messages& messages_;
    XzLibrary xz_{};
    lzma_stream stream_ = LZMA_STREAM_INIT;
    lzma_stream_flags flags_{};
    lzma_filter filters_[LZMA_FILTERS_MAX + 1] = {};
    lzma_block block_{};
    bool coding_ = false;   // stream_ holds a block decoder
    bool started_ = false;  //
    bool failed_ = false;
    bool ended_ = false;
    std::unique_ptr<unsigned char[]> input_;  // input_[next_, next_ + held_) not yet taken
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    bool input_ended_ = false;
    // The streams after this one: the rest of the input, through the whole-stream decoder.
    std::unique_ptr<PrefixedSource> rest_input_;
    std::unique_ptr<ByteSource> rest_;
};

long XzBlockSource::refill() {
    return refill_input(raw_, input_.get(), INPUT_SIZE, &next_, &held_, &input_ended_);
}

bool XzBlockSource::start() {
    started_ = true;
    const LibraryLoad load = load_xz_library(&xz_);
    if (!load.loaded) {
        report_library_failure(load, "xz", messages_);
        return false;
    }
    if (point_.window.size() != XZ_HEADER ||
        xz_.lzma_stream_header_decode(
            &flags_, reinterpret_cast<const uint8_t*>(point_.window.data())) != LZMA_OK) {
        messages_.say(Msg::xz_index_block_failed, static_cast<int>(LZMA_FORMAT_ERROR));
        return false;
    }
    return true;
}

// Reads the next block's header and starts its decoder; at the stream's index, hands over.
bool XzBlockSource::start_block() {
    while (held_ < 1) {
        if (refill() <= 0) return false;
    }
    if (input_[next_] == 0) return hand_over();  // the index: the stream's blocks are done
    const std::size_t header_size = lzma_block_header_size_decode(input_[next_]);
    while (held_ < header_size) {
        if (refill() <= 0) return false;
    }
    free_filters();
    block_ = lzma_block{};
    block_.version = 1;
    block_.check = flags_.check;
    block_.filters = filters_;
    block_.header_size = static_cast<uint32_t>(header_size);
    lzma_ret rc = xz_.lzma_block_header_decode(&block_, nullptr, input_.get() + next_);
    if (rc == LZMA_OK) rc = xz_.lzma_block_decoder(&stream_, &block_);
    if (rc != LZMA_OK) {
        (void)fail(rc);
        return false;
    }
    coding_ = true;
    next_ += header_size;
    held_ -= header_size;
    return true;
}

// The index, the footer and padding of this stream are passed over by the whole-stream
// decoder of what follows: it is given the input from the next stream's start, found by
// its magic after this stream's footer.
bool XzBlockSource::hand_over() {
    // The index's size is in the footer; the index is read through to find it.
    lzma_index* index = nullptr;
    lzma_ret rc = xz_.lzma_index_decoder(&stream_, &index, MEMORY_LIMIT);
    coding_ = rc == LZMA_OK;
    while (rc == LZMA_OK) {
        if (held_ == 0 && refill() <= 0) return false;
        stream_.next_in = input_.get() + next_;
        stream_.avail_in = held_;
        rc = xz_.lzma_code(&stream_, LZMA_RUN);
        const std::size_t used = held_ - stream_.avail_in;
        next_ += used;
        held_ -= used;
    }
    if (rc == LZMA_STREAM_END) xz_.lzma_index_end(index, nullptr);
    if (rc != LZMA_STREAM_END) return fail(rc) > 0;
    // The footer, then padding in fours.
    std::size_t skip = XZ_HEADER;
    for (;;) {
        while (held_ < skip + 4 && !input_ended_) {
            if (refill() < 0) return false;
        }
        if (held_ < skip) return false;
        next_ += skip;
        held_ -= skip;
        if (held_ < 4 || std::memcmp(input_.get() + next_, "\0\0\0\0", 4) != 0) break;
        skip = 4;
    }
    ended_ = true;
    if (held_ == 0) return false;
    std::unique_ptr<Decoder> decoder = make_decoder(Compression::xz, DecoderLimits{MEMORY_LIMIT});
    if (decoder == nullptr) return false;
    rest_input_ = std::make_unique<PrefixedSource>(
        raw_, std::string(reinterpret_cast<const char*>(input_.get() + next_), held_));
    held_ = 0;
    rest_ = std::make_unique<DecodingSource>(*rest_input_, std::move(decoder), messages_);
    return true;
}

long XzBlockSource::read(void* buffer, std::size_t count) {
    if (failed_) return -1;
    if (rest_ != nullptr) return rest_->read(buffer, count);
    if (ended_) return 0;
    if (!started_ && !start()) {
        failed_ = true;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t given = 0;
    while (given < count) {
        if (!coding_) {
            if (!start_block()) break;
            if (rest_ != nullptr) {
                const long n = rest_->read(out + given, count - given);
                if (n < 0 && given == 0) return -1;
                return static_cast<long>(given) + (n > 0 ? n : 0);
            }
            if (failed_) break;
        }
        if (held_ == 0 && refill() < 0) break;
        stream_.next_in = input_.get() + next_;
        stream_.avail_in = held_;
        stream_.next_out = out + given;
        stream_.avail_out = count - given;
        const lzma_ret rc = xz_.lzma_code(&stream_, input_ended_ ? LZMA_FINISH : LZMA_RUN);
        const std::size_t used = held_ - stream_.avail_in;
        next_ += used;
        held_ -= used;
        given = count - stream_.avail_out;
        if (rc == LZMA_STREAM_END) {
            coding_ = false;  // the block ended; its check value was verified
            continue;
        }
        if (rc != LZMA_OK) {
            if (rc == LZMA_BUF_ERROR && input_ended_) {
                messages_.say(Msg::unexpected_end_of_compressed);
                failed_ = true;
                break;
            }
            (void)fail(rc);
            break;
        }
    }
    if (given == 0 && failed_) return -1;
    return static_cast<long>(given);
}

}  // namespace

bool note_xz_blocks(const ReadAtFn& read_at, int64_t size, int64_t span,
                    std::vector<IndexCheckpoint>* checkpoints) {
    XzLibrary xz{};
    if (!load_xz_library(&xz).loaded || size <= 0) return false;
    std::vector<StreamBlocks> streams;
    int64_t end = size;
    while (end > 0) {
        if (streams.size() == MOST_STREAMS) return false;
        StreamBlocks stream;
        if (!read_stream(xz, read_at, &end, &stream)) return false;
        streams.push_back(std::move(stream));
    }
    std::vector<IndexCheckpoint> points;
    points.push_back(IndexCheckpoint{});
    uint64_t base = 0;
    for (auto s = streams.rbegin(); s != streams.rend(); ++s) {
        for (std::size_t b = 0; b < s->blocks.size(); ++b) {
            IndexCheckpoint point;
            point.out = static_cast<int64_t>(base + s->blocks[b].second);
            point.in = s->start + static_cast<int64_t>(s->blocks[b].first);
            point.window = s->header;
            if (point.out <= points.back().out) continue;  // the start, or an empty stream
            // A stream's first block always: a block decoder does not cross into the next.
            if (b > 0 && point.out - points.back().out < span) continue;
            points.push_back(std::move(point));
        }
        base += s->decoded;
    }
    *checkpoints = std::move(points);
    return true;
}

std::unique_ptr<ByteSource> make_xz_block_source(ByteSource& raw, const IndexCheckpoint& point,
                                                 Messages& messages) {
    return std::make_unique<XzBlockSource>(raw, point, messages);
}
