// The gzip, bzip2, xz and zstd encoders: what they write reads back through the libraries
// and the command-line tools, is the same for every thread count, and stops at a failing
// sink.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec_samples.h"
#include "write/deflate_block.h"
#include "write/encoder.h"

namespace {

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

// Takes `room` bytes, then fails every write.
class FailingSink : public ByteSink {
   public:
    explicit FailingSink(std::size_t room) : room_(room) {}
    bool write_bytes(const void*, std::size_t count) override {
        if (failed_) {
            ++writes_after_failure_;
            return false;
        }
        if (count > room_) {
            failed_ = true;
            return false;
        }
        room_ -= count;
        return true;
    }
    bool failed() const { return failed_; }
    int writes_after_failure() const { return writes_after_failure_; }

   private:
    std::size_t room_;
    bool failed_ = false;
    int writes_after_failure_ = 0;
};

// ---- reading back, with the libraries -------------------------------------------------

// One gzip member taking all of `stream`, or nothing.
std::optional<std::string> gunzip(const std::string& stream) {
    z_stream s{};
    if (inflateInit2(&s, 31) != Z_OK) return std::nullopt;
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    s.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - s.avail_out);
    }
    const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    return whole ? std::optional<std::string>(out) : std::nullopt;
}

// bzip2 streams one after another (as the encoder writes its pieces), taking all of
// `stream`, or nothing.
std::optional<std::string> bunzip2(const std::string& stream) {
    std::string out;
    std::vector<char> buffer(1 << 16);
    std::size_t at = 0;
    do {
        bz_stream s{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::nullopt;
        s.next_in = const_cast<char*>(stream.data() + at);
        s.avail_in = static_cast<unsigned>(stream.size() - at);
        int rc = BZ_OK;
        while (rc == BZ_OK) {
            s.next_out = buffer.data();
            s.avail_out = static_cast<unsigned>(buffer.size());
            rc = BZ2_bzDecompress(&s);
            if (rc == BZ_OK && s.avail_in == 0 && s.avail_out == buffer.size()) break;
            out.append(buffer.data(), buffer.size() - s.avail_out);
        }
        const std::size_t left = s.avail_in;
        BZ2_bzDecompressEnd(&s);
        if (rc != BZ_STREAM_END) return std::nullopt;
        at = stream.size() - left;
    } while (at < stream.size());
    return out;
}

// One xz stream with a CRC64 check taking all of `stream`, or nothing.
std::optional<std::string> unxz(const std::string& stream) {
    lzma_stream_flags flags{};
    if (stream.size() < LZMA_STREAM_HEADER_SIZE ||
        lzma_stream_header_decode(&flags, reinterpret_cast<const uint8_t*>(stream.data())) !=
            LZMA_OK ||
        flags.check != LZMA_CHECK_CRC64) {
        return std::nullopt;
    }
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) return std::nullopt;
    std::string out;
    std::vector<uint8_t> buffer(1 << 16);
    s.next_in = reinterpret_cast<const uint8_t*>(stream.data());
    s.avail_in = stream.size();
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK) {
        s.next_out = buffer.data();
        s.avail_out = buffer.size();
        rc = lzma_code(&s, LZMA_FINISH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - s.avail_out);
    }
    const bool whole = rc == LZMA_STREAM_END && s.avail_in == 0;
    lzma_end(&s);
    return whole ? std::optional<std::string>(out) : std::nullopt;
}

// One zstd frame with a content checksum taking all of `stream`, or nothing.
std::optional<std::string> unzstd(const std::string& stream) {
    constexpr unsigned char CHECKSUM_FLAG = 0x04;  // in the frame header's descriptor
    if (stream.size() < 5 || (static_cast<unsigned char>(stream[4]) & CHECKSUM_FLAG) == 0) {
        return std::nullopt;
    }
    ZSTD_DCtx* context = ZSTD_createDCtx();
    std::string out;
    std::vector<char> buffer(1 << 16);
    ZSTD_inBuffer input{stream.data(), stream.size(), 0};
    std::size_t rc = 1;
    while (rc != 0 && !ZSTD_isError(rc)) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        rc = ZSTD_decompressStream(context, &output, &input);
        out.append(buffer.data(), output.pos);
        if (rc != 0 && input.pos == input.size && output.pos == 0) break;
    }
    ZSTD_freeDCtx(context);
    const bool whole = rc == 0 && input.pos == input.size;
    return whole ? std::optional<std::string>(out) : std::nullopt;
}

// ---- the formats ---------------------------------------------------------------------------

struct Format {
    const char* name;
    Compression id;
    std::optional<std::string> (*decode)(const std::string&);
    int fast_level;            // a level that keeps the tests quick
    std::size_t many_blocks;   // an input of several blocks or jobs at that level
    const char* test_command;  // checks a file named after it
};

const Format FORMATS[] = {
    {"gzip", Compression::gzip, gunzip, -1, 1536 << 10, "gzip -t"},
    {"bzip2", Compression::bzip2, bunzip2, 1, 300 << 10, "bzip2 -t"},
    {"xz", Compression::xz, unxz, 0, 3584 << 10, "xz -t"},  // blocks of 1 MiB at preset 0
    {"zstd", Compression::zstd, unzstd, 1, 8 << 20, "zstd -q -t"},
};

// Writes `data` in pieces of changing sizes, then finishes.
std::string encode(const Format& format, int level, int threads, const std::string& data) {
    StringSink sink;
    const auto encoder = make_encoder(EncoderSettings{format.id, level, threads}, sink);
    EXPECT_NE(encoder, nullptr);
    if (encoder == nullptr) return {};
    constexpr std::size_t PIECES[] = {1, 511, 4096, 100'000, 3 << 16, 7};
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(PIECES[i % std::size(PIECES)], data.size() - at);
        EXPECT_TRUE(encoder->write(data.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(encoder->finish());
    return sink.bytes();
}

class EveryEncoder : public ::testing::TestWithParam<Format> {};

TEST_P(EveryEncoder, ReadsBackAndIsTheSameForEveryThreadCount) {
    const Format& format = GetParam();
    const std::string data = sample_text(format.many_blocks);
    const std::string one = encode(format, format.fast_level, 1, data);
    const std::optional<std::string> back = format.decode(one);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == data);
    EXPECT_TRUE(encode(format, format.fast_level, 2, data) == one);
    EXPECT_TRUE(encode(format, format.fast_level, 8, data) == one);
}

TEST_P(EveryEncoder, DefaultLevelReadsBack) {
    const std::string data = sample_text(200'000) + sample_noise(50'000);
    const std::optional<std::string> back = GetParam().decode(encode(GetParam(), -1, 4, data));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == data);
}

TEST_P(EveryEncoder, EmptyInputMakesAnEmptyStream) {
    for (const int threads : {1, 3}) {
        StringSink sink;
        const auto encoder = make_encoder(EncoderSettings{GetParam().id, -1, threads}, sink);
        ASSERT_NE(encoder, nullptr);
        EXPECT_TRUE(encoder->finish());
        EXPECT_EQ(GetParam().decode(sink.bytes()), std::optional<std::string>(""));
    }
}

TEST_P(EveryEncoder, FailingSinkStopsIt) {
    const std::string data = sample_noise(1 << 20);
    // The first write fails; a later one does.
    for (const std::size_t room : {std::size_t{0}, std::size_t{300'000}}) {
        for (const int threads : {1, 4}) {
            FailingSink sink(room);
            const auto encoder =
                make_encoder(EncoderSettings{GetParam().id, GetParam().fast_level, threads}, sink);
            ASSERT_NE(encoder, nullptr);
            bool written = true;
            for (std::size_t at = 0; at < data.size() && written; at += 65536) {
                written = encoder->write(data.data() + at, 65536);
            }
            const bool finished = written && encoder->finish();
            EXPECT_FALSE(finished) << "room " << room << ", threads " << threads;
            EXPECT_TRUE(sink.failed());
            // Once it failed it neither writes nor claims success.
            EXPECT_FALSE(encoder->write(data.data(), 10));
            EXPECT_FALSE(encoder->finish());
            EXPECT_EQ(sink.writes_after_failure(), 0);
        }
    }
}

TEST_P(EveryEncoder, ItsCommandLineToolAcceptsTheFile) {
    const Format& format = GetParam();
    const std::string tool = std::string(format.test_command).substr(0, 5);
    if (std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << tool << " is not installed";
    }
    for (const std::size_t size : {std::size_t{0}, std::size_t{300'000}}) {
        const std::string path =
            ::testing::TempDir() + "encoded_" + std::to_string(std::random_device{}()) + "_" +
            std::to_string(size) + "." + format.name;  // runs side by side do not meet
        std::ofstream(path, std::ios::binary) << encode(format, -1, 3, sample_text(size));
        EXPECT_EQ(std::system((std::string(format.test_command) + " " + path).c_str()), 0)
            << format.test_command << " " << path;
        std::remove(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EveryEncoder, ::testing::ValuesIn(FORMATS),
                         [](const ::testing::TestParamInfo<Format>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST(MakeEncoder, NoneHasNoEncoder) {
    StringSink sink;
    EXPECT_EQ(make_encoder(EncoderSettings{Compression::none, -1, 1}, sink), nullptr);
}

// The blocks cost little: at the default level, within 5% of one zlib stream of the data.
// The input repeats at a distance of 20 KiB, which only a block that starts with the
// input before it as its dictionary finds across its start.
TEST(GzipEncoder, BlocksCompressNearlyAsWellAsOneStream) {
    const std::string repeated = sample_noise(16 << 10);
    std::string data;
    for (uint32_t i = 0; data.size() < (4u << 20); ++i) {
        data += repeated + sample_text(4 << 10, i);
    }
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string whole(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(whole.data());
    s.avail_out = static_cast<uInt>(whole.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    const std::size_t one_stream = s.total_out;
    deflateEnd(&s);
    const std::size_t blocks = encode(FORMATS[0], -1, 4, data).size();
    EXPECT_LE(static_cast<double>(blocks), 1.05 * static_cast<double>(one_stream));
}

TEST(GzipEncoder, EveryLevelReadsBack) {
    const std::string data = sample_text(300'000);
    for (const int level : {1, 9, 0, 12}) {
        const std::optional<std::string> back = gunzip(encode(FORMATS[0], level, 2, data));
        ASSERT_TRUE(back.has_value()) << "level " << level;
        EXPECT_TRUE(*back == data);
    }
}

// A block's buffers are grown, never cleared: what they hold stays as it was.
TEST(GzipEncoder, BlockBufferKeepsItsBytesWhenItGrows) {
    BlockBuffer buffer;
    buffer.grow_to(3);
    std::memcpy(buffer.data(), "abc", 3);
    buffer.grow_to(2);
    EXPECT_EQ(buffer.size(), 3u);
    buffer.grow_to(1 << 20);
    EXPECT_EQ(buffer.size(), std::size_t{1} << 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 3), "abc");
}

}  // namespace
