// The seekable gzip, xz and zstd encoders: pieces that end where entries start once they hold
// the piece size, or inside an entry at 1.25 times it, read back as one stream, the same bytes
// for every thread count.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec_samples.h"
#include "write/encoder.h"

namespace {

// The gzip encoder's block size: a member that ends where an entry starts after whole
// blocks ends with an empty last block.
constexpr std::size_t PIECE = 128 << 10;
constexpr std::size_t MOST = PIECE + PIECE / 4;

class StringSink : public ByteSink {
   public:
    bool write_bytes(const void* bytes, std::size_t count) override {
        bytes_.append(static_cast<const char*>(bytes), count);
        return true;
    }
    const std::string& bytes() const { return bytes_; }

   private:
    std::string bytes_;
};

// The decoded lengths of the gzip members that make `stream`, or nothing when it is not
// members end to end; their bytes go to `out`.
std::optional<std::vector<std::size_t>> gzip_members(const std::string& stream, std::string* out) {
    std::vector<std::size_t> lengths;
    std::size_t at = 0;
    std::vector<unsigned char> buffer(1 << 16);
    while (at < stream.size()) {
        z_stream s{};
        if (inflateInit2(&s, 31) != Z_OK) return std::nullopt;
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + at));
        s.avail_in = static_cast<uInt>(stream.size() - at);
        int rc = Z_OK;
        const std::size_t before = out->size();
        while (rc == Z_OK) {
            s.next_out = buffer.data();
            s.avail_out = static_cast<uInt>(buffer.size());
            rc = inflate(&s, Z_NO_FLUSH);
            out->append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - s.avail_out);
        }
        at = stream.size() - s.avail_in;
        inflateEnd(&s);
        if (rc != Z_STREAM_END) return std::nullopt;
        lengths.push_back(out->size() - before);
    }
    return lengths;
}

// The whole of an xz or zstd stream decoded by its library, or nothing.
std::optional<std::string> decode(Compression format, const std::string& stream) {
    std::string out;
    std::vector<char> buffer(1 << 16);
    if (format == Compression::zstd) {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        ZSTD_inBuffer input{stream.data(), stream.size(), 0};
        std::size_t rc = 0;
        while (input.pos < input.size && ZSTD_isError(rc) == 0) {
            ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
            rc = ZSTD_decompressStream(context, &output, &input);
            out.append(buffer.data(), output.pos);
        }
        ZSTD_freeDCtx(context);
        return rc == 0 ? std::optional<std::string>(out) : std::nullopt;
    }
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) return std::nullopt;
    s.next_in = reinterpret_cast<const uint8_t*>(stream.data());
    s.avail_in = stream.size();
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK) {
        s.next_out = reinterpret_cast<uint8_t*>(buffer.data());
        s.avail_out = buffer.size();
        rc = lzma_code(&s, LZMA_FINISH);
        out.append(buffer.data(), buffer.size() - s.avail_out);
    }
    lzma_end(&s);
    return rc == LZMA_STREAM_END ? std::optional<std::string>(out) : std::nullopt;
}

// Entries of these sizes: 128 KiB ones end exactly at the gzip encoder's block boundaries,
// 300 KiB is cut inside, small ones are not.
const std::size_t ENTRIES[] = {128 << 10, 128 << 10, 1000, 512, 300 << 10, 70 << 10, 3, 128 << 10};

// The entries written with entry_starts() before each; `starts` gets their offsets.
std::string encode(Compression format, int threads, std::vector<std::size_t>* starts) {
    StringSink sink;
    EncoderSettings settings{format, 1, threads};
    settings.seekable = true;
    settings.frame_size = PIECE;
    const auto encoder = make_encoder(settings, sink);
    EXPECT_NE(encoder, nullptr);
    if (encoder == nullptr) return {};
    std::size_t at = 0;
    uint32_t seed = 1;
    for (const std::size_t size : ENTRIES) {
        EXPECT_TRUE(encoder->entry_starts());
        if (starts != nullptr) starts->push_back(at);
        const std::string data = sample_text(size, seed++);
        EXPECT_TRUE(encoder->write(data.data(), data.size()));
        at += size;
    }
    EXPECT_TRUE(encoder->finish());
    return sink.bytes();
}

std::string all_entries() {
    std::string all;
    uint32_t seed = 1;
    for (const std::size_t size : ENTRIES)
        all += sample_text(size, seed++);
    return all;
}

TEST(SeekableEncoders, GzipMembersEndAtEntriesOrInsideAtTheirLargestSize) {
    std::vector<std::size_t> starts;
    const std::string stream = encode(Compression::gzip, 1, &starts);
    std::string back;
    const auto members = gzip_members(stream, &back);
    ASSERT_TRUE(members.has_value());
    EXPECT_TRUE(back == all_entries());
    ASSERT_GT(members->size(), 4u);
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < members->size(); ++i) {
        const std::size_t length = (*members)[i];
        at += length;
        const bool at_entry = std::find(starts.begin(), starts.end(), at) != starts.end();
        EXPECT_TRUE((at_entry && length >= PIECE) || length == MOST) << "member " << i;
    }
}

TEST(SeekableEncoders, ReadBackAndTheSameForEveryThreadCount) {
    for (const Compression format : {Compression::gzip, Compression::xz, Compression::zstd}) {
        const std::string one = encode(format, 1, nullptr);
        EXPECT_TRUE(encode(format, 3, nullptr) == one);
        if (format == Compression::gzip) continue;  // above, member by member
        const std::optional<std::string> back = decode(format, one);
        ASSERT_TRUE(back.has_value()) << compression_name(format);
        EXPECT_TRUE(*back == all_entries()) << compression_name(format);
    }
}

TEST(SeekableEncoders, EmptyInputReadsBackEmpty) {
    for (const Compression format : {Compression::gzip, Compression::xz, Compression::zstd}) {
        StringSink sink;
        EncoderSettings settings{format, 1, 2};
        settings.seekable = true;
        const auto encoder = make_encoder(settings, sink);
        ASSERT_NE(encoder, nullptr);
        EXPECT_TRUE(encoder->entry_starts());
        EXPECT_TRUE(encoder->finish());
        std::string back;
        if (format == Compression::gzip) {
            EXPECT_TRUE(gzip_members(sink.bytes(), &back).has_value());
        } else {
            back = decode(format, sink.bytes()).value_or("?");
        }
        EXPECT_EQ(back, "") << compression_name(format);
    }
}

// Takes `room` bytes, then fails every write; counts the writes tried after that.
class FailingSink : public ByteSink {
   public:
    explicit FailingSink(std::size_t room) : room_(room) {}
    bool write_bytes(const void*, std::size_t count) override {
        if (failed_) ++writes_after_failure_;
        failed_ = failed_ || count > room_;
        if (!failed_) room_ -= count;
        return !failed_;
    }
    bool failed() const { return failed_; }
    int writes_after_failure() const { return writes_after_failure_; }

   private:
    std::size_t room_;
    bool failed_ = false;
    int writes_after_failure_ = 0;
};

TEST(SeekableEncoders, FailingSinkStopsThem) {
    const std::string data = sample_noise(PIECE);
    for (const Compression format : {Compression::gzip, Compression::xz, Compression::zstd}) {
        for (const int threads : {1, 3}) {
            FailingSink sink(PIECE);  // fails within the second piece
            EncoderSettings settings{format, 1, threads};
            settings.seekable = true;
            settings.frame_size = PIECE;
            const auto encoder = make_encoder(settings, sink);
            ASSERT_NE(encoder, nullptr);
            bool written = true;
            for (int entry = 0; entry < 8 && written; ++entry) {
                written = encoder->entry_starts() && encoder->write(data.data(), data.size());
            }
            EXPECT_FALSE(written && encoder->finish()) << compression_name(format);
            EXPECT_TRUE(sink.failed());
            EXPECT_FALSE(encoder->entry_starts());
            EXPECT_FALSE(encoder->write(data.data(), 10));
            EXPECT_FALSE(encoder->finish());
            EXPECT_EQ(sink.writes_after_failure(), 0) << compression_name(format);
        }
    }
}

}  // namespace
