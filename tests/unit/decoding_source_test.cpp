#include "read/decoding_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "read/gzip_decoder.h"

namespace {

constexpr int GZIP_BITS = 31;
constexpr int ZLIB_BITS = 15;

std::string compress(const std::string& data, int window_bits, const std::string& dictionary = "") {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty()) {
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string gzip(const std::string& data) {
    return compress(data, GZIP_BITS);
}

// A gzip member written field by field: the header with the optional parts `flags` asks
// for (and `header_crc_delta` added to its CRC-16), raw deflate data, CRC-32 and length.
std::string gzip_member(const std::string& data, unsigned char flags, int header_crc_delta = 0,
                        unsigned char method = 8) {
    std::string out = {'\x1f',
                       '\x8b',
                       static_cast<char>(method),
                       static_cast<char>(flags),
                       '\x01',
                       '\x02',
                       '\x03',
                       '\x04',
                       '\0',
                       '\x03'};
    if (flags & 0x04)
        out += std::string(
            "\x05\0"
            "extra",
            7);
    if (flags & 0x08) out += std::string("name.tar\0", 9);
    if (flags & 0x10) out += std::string("a comment\0", 10);
    if (flags & 0x02) {
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) +
            static_cast<uLong>(header_crc_delta);
        out += static_cast<char>(crc & 0xFF);
        out += static_cast<char>((crc >> 8) & 0xFF);
    }
    out += compress(data, -15);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    return out;
}

// A zlib stream with its two header bytes replaced.
std::string zlib_with_header(const std::string& data, unsigned char cmf, unsigned char flg) {
    std::string out = compress(data, ZLIB_BITS);
    out[0] = static_cast<char>(cmf);
    out[1] = static_cast<char>(flg);
    return out;
}

// Incompressible stretches between compressible ones, so that requests need several refills.
std::string sample_data() {
    std::mt19937 random(7);
    std::string data;
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < 40000; ++i)
            data += static_cast<char>(random() & 0xFF);
        for (int i = 0; i < 3000; ++i)
            data += "line " + std::to_string(i % 97) + "\n";
    }
    return data;
}

// A source that hands out its data at most `chunk` bytes per read.
class FakeSource : public ByteSource {
   public:
    FakeSource(std::string data, std::size_t chunk, long fail_at_call)
        : data_(std::move(data)), chunk_(chunk), fail_at_call_(fail_at_call) {}

    long read(void* buffer, std::size_t count) override {
        const long call = static_cast<long>(asked.size());
        asked.push_back(count);
        if (call == fail_at_call_) return -1;
        const std::size_t left = data_.size() - position_;
        const std::size_t n = std::min({chunk_, count, left});
        std::copy_n(data_.data() + position_, n, static_cast<char*>(buffer));
        position_ += n;
        return static_cast<long>(n);
    }

    std::vector<std::size_t> asked;

   private:
    std::string data_;
    std::size_t position_ = 0;
    std::size_t chunk_;
    long fail_at_call_;
};

// What the callers see of one compressed input.
struct Transcript {
    std::vector<long> results;  // of each read
    std::string output;         // every byte delivered
    int finish = 0;             // of the finish after the last read: 0, or -1
    std::string messages;       // on standard error
    bool operator==(const Transcript&) const = default;
};

void PrintTo(const Transcript& t, std::ostream* os) {
    *os << t.results.size() << " reads, last " << (t.results.empty() ? 0 : t.results.back()) << ", "
        << t.output.size() << " bytes, finish " << t.finish << ", messages \"" << t.messages
        << "\"";
}

// Reads with requests cycling through 512, 1024, 512, 7 bytes until one is not met (or
// `max_reads` have been made), then finishes, as the read loop does at the end of an archive.
Transcript run(const std::string& input, std::size_t chunk, long fail_at_call = -1,
               std::size_t max_reads = SIZE_MAX, std::vector<std::size_t>* asked = nullptr) {
    FakeSource source(input, chunk, fail_at_call);
    Messages messages;
    DecodingSource reader(source, make_gzip_decoder(), messages);
    const std::size_t sizes[] = {512, 1024, 512, 7};
    Transcript t;
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < max_reads; ++i) {
        const std::size_t size = sizes[i % 4];
        std::string buffer(size, '\0');
        const long got = reader.read(buffer.data(), size);
        t.results.push_back(got);
        if (got > 0) t.output.append(buffer, 0, static_cast<std::size_t>(got));
        if (got != static_cast<long>(size)) break;
    }
    t.finish = reader.finish() ? 0 : -1;
    t.messages = testing::internal::GetCapturedStderr();
    if (asked != nullptr) *asked = source.asked;
    return t;
}

struct Case {
    const char* name;
    std::string input;
    std::string output;  // every byte the reads deliver; not checked when empty
    int finish;
    std::string messages;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> cases() {
    const std::string data = sample_data();
    const std::string a = data.substr(0, 50000);
    const std::string b = data.substr(50000);
    const std::string gz = gzip(data);
    std::string bad_crc = gz;
    bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 1);
    std::string bad_length = gz;
    bad_length[bad_length.size() - 1] = static_cast<char>(bad_length[bad_length.size() - 1] ^ 1);
    std::string zlib_bad_check = compress(data, ZLIB_BITS);
    zlib_bad_check.back() = static_cast<char>(zlib_bad_check.back() ^ 1);
    const std::string crc = "gzip: the data's CRC does not match (damaged archive)\n";
    const std::string small = "tiny archive\n";
    const std::string end = "unexpected end of compressed input\n";
    return {
        {"gzip", gz, data, 0, ""},
        {"zlib", compress(data, ZLIB_BITS), data, 0, ""},
        {"under_512_bytes", gzip(small), small, 0, ""},
        {"two_members", gzip(a) + gzip(b), data, 0, ""},
        {"empty_member_between", gzip(a) + gzip("") + gzip(b), data, 0, ""},
        {"trailing_garbage", gz + "garbage", data, 0, ""},
        {"trailing_zeros", gz + std::string(3000, '\0'), data, 0, ""},
        {"trailing_gzip_id1_only", gz + "\x1f", data, 0, ""},
        {"zlib_then_gzip_ignored", compress(a, ZLIB_BITS) + gzip(b), a, 0, ""},
        {"truncated", gz.substr(0, gz.size() / 2), "", -1, end},
        {"no_trailer", gz.substr(0, gz.size() - 8), data, -1, end},
        {"bad_crc", bad_crc, "", -1, crc},
        {"bad_length", bad_length, "", -1, crc},
        {"zlib_bad_check", zlib_bad_check, "", -1, "inflate error -3\n"},
        {"broken_second_member", gz + "\x1f\x8b" + "garbage!", "", -1, "inflate error -3\n"},
        {"not_compressed", data, "", -1, "inflate error -3\n"},
        {"preset_dictionary", compress(data, ZLIB_BITS, "dictionary"), "", -1, "inflate error 2\n"},
        {"empty", "", "", -1, end},
        // Every optional part of the gzip header, and its own check value.
        {"gzip_header_fields", gzip_member(data, 0x1E), data, 0, ""},
        {"gzip_header_fields_and_member", gzip_member(a, 0x1E) + gzip_member(b, 0x0C), data, 0, ""},
        {"gzip_bad_header_crc", gzip_member(data, 0x1E, 1), "", -1, "inflate error -3\n"},
        {"gzip_reserved_flag", gzip_member(data, 0x20), "", -1, "inflate error -3\n"},
        {"gzip_not_deflate", gzip_member(data, 0, 0, 7), "", -1, "inflate error -3\n"},
        {"gzip_bad_second_byte", "\x1f\x8c" + gz.substr(2), "", -1, "inflate error -3\n"},
        {"zlib_bad_header_check", zlib_with_header(data, 0x78, 0x9d), "", -1, "inflate error -3\n"},
        {"zlib_window_too_large", zlib_with_header(data, 0x88, 0x1c), "", -1, "inflate error -3\n"},
    };
}

class DecodingSourceCases : public testing::TestWithParam<Case> {};

TEST_P(DecodingSourceCases, ByteWiseSourceReadsAsWholeSource) {
    const Case& c = GetParam();
    const Transcript whole = run(c.input, SIZE_MAX);
    if (!c.output.empty()) {
        EXPECT_EQ(whole.output, c.output);
    }
    EXPECT_EQ(whole.finish, c.finish);
    EXPECT_EQ(whole.messages, c.messages);
    for (const std::size_t chunk : {1u, 3u, 511u, 4096u}) {
        EXPECT_EQ(run(c.input, chunk), whole) << "chunk " << chunk;
    }
}

TEST_P(DecodingSourceCases, FinishAfterAnEarlyStopVerifiesTheRest) {
    // The read loop stops at the end-of-archive block, long before the trailer.
    const Case& c = GetParam();
    const Transcript early = run(c.input, 1, -1, 2);
    EXPECT_EQ(early.finish, c.finish);
    EXPECT_EQ(early.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(All, DecodingSourceCases, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

TEST(DecodingSource, RequestsAreMetWholeUntilTheEnd) {
    const std::string data = sample_data();
    const Transcript t = run(gzip(data), 1);
    ASSERT_GE(t.results.size(), 2u);
    const int sizes[] = {512, 1024, 512, 7};
    std::size_t left = data.size();
    for (std::size_t i = 0; i < t.results.size(); ++i) {
        const auto size = static_cast<std::size_t>(sizes[i % 4]);
        EXPECT_EQ(t.results[i], static_cast<long>(std::min(size, left)));
        left -= std::min(size, left);
    }
    EXPECT_EQ(left, 0u);
}

TEST(DecodingSource, FillsTheHoldingAreaAndRefillsOnlyBelow512HeldBytes) {
    std::vector<std::size_t> asked;
    run(gzip(sample_data()), 1, -1, SIZE_MAX, &asked);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), DECODE_INPUT_SIZE);
    for (const std::size_t count : asked)
        ASSERT_GT(count, DECODE_INPUT_SIZE - 512);
}

TEST(DecodingSource, OutputHeldByTheInflaterIsDeliveredAfterTheInputEnds) {
    // A fixed-code block "0" + copy of 1, cut after its last code: the first read takes all
    // five bytes in, and the second byte is still held inside the inflater.
    const std::string input("\x38\x8d\x33\x30\x00", 5);
    FakeSource source(input, SIZE_MAX, -1);
    Messages messages;
    DecodingSource reader(source, make_gzip_decoder(), messages);
    char buffer[512];
    ASSERT_EQ(reader.read(buffer, 1), 1);
    ASSERT_EQ(reader.read(buffer + 1, 512), 1);
    EXPECT_EQ(std::string(buffer, 2), "00");
    EXPECT_EQ(reader.read(buffer, 512), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.finish());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unexpected end of compressed input\n");
}

TEST(DecodingSource, FailedFetch) {
    // What was decoded before the failed read comes out first; the read after it fails.
    const Transcript t = run(gzip(sample_data()), 100, 5);
    EXPECT_GT(t.results.back(), 0);
    EXPECT_LT(t.results.back(), 512);
    EXPECT_EQ(t.finish, -1);
    EXPECT_EQ(t.messages, "unexpected end of compressed input\n");
}

TEST(DecodingSource, OutputBeforeDamageComesFirstThenTheFailure) {
    const std::string data = sample_data();
    std::string damaged = gzip(data);
    damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 1);  // CRC
    FakeSource source(damaged, SIZE_MAX, -1);
    Messages messages;
    DecodingSource reader(source, make_gzip_decoder(), messages);
    std::string out(data.size() + 10, '\0');
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.read(out.data(), out.size()), static_cast<long>(data.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.substr(0, data.size()), data);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.read(out.data(), 1), -1);
    EXPECT_EQ(reader.read(out.data(), 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "gzip: the data's CRC does not match (damaged archive)\n");
}

}  // namespace

namespace {

// Random bytes: deflate stores them, so the decoder takes little more input than it gives.
std::string incompressible(std::size_t size) {
    std::mt19937 random(7);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

// The counts of a file source: every byte read from it.
class CountedSource : public FakeSource {
   public:
    using FakeSource::FakeSource;
    long read(void* buffer, std::size_t count) override {
        const long n = FakeSource::read(buffer, count);
        if (n > 0) read_ += static_cast<uint64_t>(n);
        return n;
    }
    uint64_t origin_bytes() const override { return read_; }

   private:
    uint64_t read_ = 0;
};

}  // namespace

TEST(DecodingSource, CountsTheInputTheDecoderTookNotWhatItHolds) {
    const std::string compressed = gzip(incompressible(200000));
    CountedSource source(compressed, SIZE_MAX, -1);
    Messages messages;
    DecodingSource reader(source, make_gzip_decoder(), messages);
    char buffer[100];
    ASSERT_EQ(reader.read(buffer, sizeof buffer), 100);
    // The holding area was filled whole (as often as the inflater's granule of output
    // needed); what the decoder has not taken of it is not counted.
    EXPECT_EQ(source.origin_bytes() % DECODE_INPUT_SIZE, 0u);
    EXPECT_LE(reader.origin_bytes(), source.origin_bytes());
    EXPECT_GT(reader.origin_bytes() + DECODE_INPUT_SIZE, source.origin_bytes());
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(reader.origin_bytes(), compressed.size());
}
