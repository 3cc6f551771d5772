// The pieces of parallel bzip2 decoding: magics found at every bit, a block copied out as a
// stream of its own, the CRC forged for a filler block; and the parallel decoder against the
// one-thread decoder over whole, joined, cut and damaged streams.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/bzip2_library.h"
#include "common/messages.h"
#include "memory_source.h"
#include "read/bzip2_block_scan.h"
#include "read/bzip2_decoder.h"
#include "read/bzip2_parallel_decoder.h"
#include "read/decoding_source.h"

namespace {

constexpr uint64_t BLOCK_MAGIC = 0x314159265359;
constexpr uint64_t END_MAGIC = 0x177245385090;

std::string bzip2_compress(const std::string& data, int level) {
    std::string out(data.size() + data.size() / 50 + 1024, '\0');
    auto size = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                       static_cast<unsigned>(data.size()), level, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

std::string bzip2_decompress(const std::vector<unsigned char>& stream, int* rc) {
    std::string out(1 << 22, '\0');
    auto size = static_cast<unsigned>(out.size());
    *rc = BZ2_bzBuffToBuffDecompress(
        out.data(), &size, reinterpret_cast<char*>(const_cast<unsigned char*>(stream.data())),
        static_cast<unsigned>(stream.size()), 0, 0);
    out.resize(*rc == BZ_OK ? size : 0);
    return out;
}

// Writes `count` bits of `value` at `bit` of `bytes`, highest first.
void put_bits(std::vector<unsigned char>& bytes, uint64_t bit, uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0; ++bit) {
        const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
        if ((value >> i) & 1u) {
            bytes[bit / 8] |= mask;
        } else {
            bytes[bit / 8] &= static_cast<unsigned char>(~mask);
        }
    }
}

std::string text(std::size_t lines, unsigned seed) {
    std::mt19937 random(seed);
    std::string out;
    for (std::size_t i = 0; i < lines; ++i)
        out += "line " + std::to_string(i) + " word " + std::to_string(random() % 5000) + "\n";
    return out;
}

TEST(Bzip2Marks, FoundAtEveryBitPhase) {
    for (unsigned phase = 0; phase < 8; ++phase) {
        std::vector<unsigned char> bytes(64, 0);
        const uint64_t block = 8 * 5 + phase;
        const uint64_t end = 8 * 30 + (7 - phase);
        put_bits(bytes, block, BLOCK_MAGIC, 48);
        put_bits(bytes, end, END_MAGIC, 48);
        std::vector<Bzip2Mark> marks;
        find_bzip2_marks(bytes.data(), bytes.size(), 0, 8 * bytes.size(), marks);
        ASSERT_EQ(marks.size(), 2u) << "phase " << phase;
        EXPECT_EQ(marks[0].bit, block);
        EXPECT_FALSE(marks[0].ends);
        EXPECT_EQ(marks[1].bit, end);
        EXPECT_TRUE(marks[1].ends);
        EXPECT_EQ(bzip2_bits_at(bytes.data(), bytes.size(), block, 48), BLOCK_MAGIC);
    }
}

TEST(Bzip2Marks, RangeAndEdgesAreKept) {
    std::vector<unsigned char> bytes(20, 0xFF);
    put_bits(bytes, 8 * 20 - 48, BLOCK_MAGIC, 48);  // its last bit is the buffer's last
    std::vector<Bzip2Mark> marks;
    find_bzip2_marks(bytes.data(), bytes.size(), 0, 8 * 20, marks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].bit, 8u * 20 - 48);
    marks.clear();
    find_bzip2_marks(bytes.data(), bytes.size(), 0, 8 * 20 - 48, marks);  // before it
    EXPECT_TRUE(marks.empty());
    marks.clear();
    find_bzip2_marks(bytes.data(), bytes.size() - 1, 0, 8 * 20, marks);  // cut: it does not fit
    EXPECT_TRUE(marks.empty());
}

TEST(Bzip2Marks, EveryBlockOfAStreamIsFound) {
    const std::string stream = bzip2_compress(text(40000, 1), 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    std::vector<Bzip2Mark> marks;
    find_bzip2_marks(bytes, stream.size(), 0, 8 * stream.size(), marks);
    ASSERT_GE(marks.size(), 5u);
    EXPECT_EQ(marks.front().bit, 32u);
    EXPECT_TRUE(marks.back().ends);
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
        EXPECT_FALSE(marks[i].ends);
}

// The span's bits land after the header whatever bit it begins at and however it ends,
// up to the buffer's last byte; the end magic and the span's CRC follow at once.
TEST(Bzip2BlockStream, SpanIsCopiedBitForBit) {
    std::mt19937 random(11);
    std::vector<unsigned char> bytes(200);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    const uint64_t total = 8 * bytes.size();
    for (uint64_t from : {uint64_t{0}, uint64_t{3}, uint64_t{8}, uint64_t{13}, uint64_t{71}}) {
        for (uint64_t length = 80; from + length <= total; length += 37) {
            for (const uint64_t to : {from + length, total}) {
                std::vector<unsigned char> stream;
                make_bzip2_block_stream(bytes.data(), bytes.size(), from, to, 9, stream);
                ASSERT_EQ(stream.size(), (32 + (to - from) + 80 + 7) / 8);
                for (uint64_t bit = 0; bit < to - from; bit += 8) {
                    const unsigned count =
                        static_cast<unsigned>(std::min<uint64_t>(8, to - from - bit));
                    ASSERT_EQ(bzip2_bits_at(stream.data(), stream.size(), 32 + bit, count),
                              bzip2_bits_at(bytes.data(), bytes.size(), from + bit, count))
                        << from << " " << to << " " << bit;
                }
                const uint64_t after = 32 + (to - from);
                EXPECT_EQ(bzip2_bits_at(stream.data(), stream.size(), after, 48), END_MAGIC);
                EXPECT_EQ(bzip2_bits_at(stream.data(), stream.size(), after + 48, 32),
                          bzip2_bits_at(bytes.data(), bytes.size(), from + 48, 32));
            }
        }
    }
}

// A block between its magic and the next decodes alone; a span that ends or begins inside
// a block (where a magic found in data would put it) does not.
TEST(Bzip2BlockStream, OnlyAWholeBlockDecodes) {
    const std::string data = text(40000, 2);
    const std::string stream = bzip2_compress(data, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    std::vector<Bzip2Mark> marks;
    find_bzip2_marks(bytes, stream.size(), 0, 8 * stream.size(), marks);
    ASSERT_GE(marks.size(), 3u);
    std::string joined;
    std::vector<unsigned char> block;
    int rc = 0;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
        make_bzip2_block_stream(bytes, stream.size(), marks[i].bit, marks[i + 1].bit, 1, block);
        joined += bzip2_decompress(block, &rc);
        EXPECT_EQ(rc, BZ_OK) << "block " << i;
    }
    EXPECT_EQ(joined, data);
    const uint64_t middle = (marks[1].bit + marks[2].bit) / 2 + 3;
    make_bzip2_block_stream(bytes, stream.size(), marks[1].bit, middle, 1, block);
    (void)bzip2_decompress(block, &rc);
    EXPECT_NE(rc, BZ_OK);
    make_bzip2_block_stream(bytes, stream.size(), middle, marks[2].bit, 1, block);
    (void)bzip2_decompress(block, &rc);
    EXPECT_NE(rc, BZ_OK);
    // Two blocks as one: the stream's CRC is the first block's alone, so it fails too.
    make_bzip2_block_stream(bytes, stream.size(), marks[0].bit, marks[2].bit, 1, block);
    (void)bzip2_decompress(block, &rc);
    EXPECT_NE(rc, BZ_OK);
}

TEST(Bzip2Crc, ForgedTailGivesTheWantedCrc) {
    const std::string data = "some bytes of a filler block";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (uint32_t wanted : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        std::vector<unsigned char> all(bytes, bytes + data.size());
        all.resize(data.size() + 4);
        bzip2_crc_forge(bzip2_crc_register(0xFFFFFFFFu, bytes, data.size()), wanted,
                        all.data() + data.size());
        EXPECT_EQ(~bzip2_crc_register(0xFFFFFFFFu, all.data(), all.size()), wanted);
    }
    // The CRC is the one libbz2 stores: the block's, after its magic.
    const std::string stream = bzip2_compress(data, 9);
    const auto* packed = reinterpret_cast<const unsigned char*>(stream.data());
    EXPECT_EQ(bzip2_bits_at(packed, stream.size(), 32 + 48, 32),
              ~bzip2_crc_register(0xFFFFFFFFu, bytes, data.size()));
}

// ---- the parallel decoder against the one-thread decoder -----------------------------

struct Result {
    std::string bytes;
    bool whole = false;
    std::string messages;
};

void keep_message(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

Result decode_with(std::unique_ptr<Decoder> decoder, const std::string& input, std::size_t piece) {
    Result result;
    Messages messages(keep_message, &result.messages);
    MemorySource raw(input, piece);
    DecodingSource source(raw, std::move(decoder), messages);
    std::vector<char> buffer(10000);
    for (;;) {
        const long n = source.read(buffer.data(), buffer.size());
        if (n <= 0) break;
        result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < buffer.size()) break;
    }
    result.whole = source.finish();
    return result;
}

void expect_same(const std::string& input, const std::string& label) {
    const Result one = decode_with(make_bzip2_decoder(), input, 0);
    for (std::size_t piece : {std::size_t{0}, std::size_t{777}}) {
        const Result many = decode_with(make_bzip2_parallel_decoder(4), input, piece);
        EXPECT_EQ(many.bytes.size(), one.bytes.size()) << label;
        EXPECT_TRUE(many.bytes == one.bytes) << label;

        EXPECT_EQ(many.whole, one.whole) << label;
        EXPECT_EQ(many.messages, one.messages) << label;
    }
}

TEST(Bzip2ParallelDecoder, GivesWhatOneThreadGives) {
    const std::string data = text(30000, 3) + std::string(1500000, 'z') + text(20000, 4);
    const std::string level1 = bzip2_compress(data, 1);
    const std::string joined = bzip2_compress(data.substr(0, 400000), 3) + bzip2_compress("", 9) +
                               bzip2_compress(data.substr(400000), 1);
    const std::string empty = bzip2_compress("", 9);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"level 1", level1},
        {"level 9", bzip2_compress(data, 9)},
        {"joined", joined},
        {"empty", empty},
        {"trailing bytes", level1 + "not bzip2"},
        {"trailing header", level1 + "BZh9"},
        {"trailing damaged stream", level1 + "BZh91AY&SYxxxxxxxxxxxxxxxxxx"},
        {"bad header", "BZh0" + level1.substr(4)},
    };
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i) {
        const std::string& base = i % 2 == 0 ? level1 : joined;
        const std::size_t at = 4 + random() % (base.size() - 4);
        std::string flipped = base;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
        cases.push_back({"flipped at " + std::to_string(at), flipped});
        cases.push_back({"cut at " + std::to_string(at), base.substr(0, at)});
    }
    // The stream's own CRC wrong, every block right.
    std::string crc = level1;
    crc[crc.size() - 2] = static_cast<char>(crc[crc.size() - 2] ^ 0x10);
    cases.push_back({"stream CRC", crc});
    for (const auto& [label, input] : cases)
        expect_same(input, label);
}

// A magic written into the middle of a block (damage that looks like a boundary) is no
// boundary: the block fails as it does in one thread.
TEST(Bzip2ParallelDecoder, MagicInsideABlockIsNoBoundary) {
    const std::string stream = bzip2_compress(text(40000, 5), 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    std::vector<Bzip2Mark> marks;
    find_bzip2_marks(bytes, stream.size(), 0, 8 * stream.size(), marks);
    ASSERT_GE(marks.size(), 4u);
    for (bool ends : {false, true}) {
        std::vector<unsigned char> damaged(stream.begin(), stream.end());
        put_bits(damaged, (marks[1].bit + marks[2].bit) / 2 + 5, ends ? END_MAGIC : BLOCK_MAGIC,
                 48);
        expect_same(std::string(damaged.begin(), damaged.end()), ends ? "end" : "block");
    }
}

// One memory lends a freed piece to the next request it holds, keeps at most MOST_KEPT,
// and serves streams of any level one after another.
TEST(Bzip2Memory, FreedPiecesServeTheNextStreams) {
    Bzip2Memory memory;
    bz_stream lender{};
    memory.lend_to(lender);
    void* first = lender.bzalloc(lender.opaque, 1000, 1);
    ASSERT_NE(first, nullptr);
    lender.bzfree(lender.opaque, first);
    EXPECT_EQ(lender.bzalloc(lender.opaque, 900, 1), first);
    void* larger = lender.bzalloc(lender.opaque, 2000, 1);
    EXPECT_NE(larger, first);
    std::vector<void*> many;
    for (std::size_t i = 0; i < 3 * Bzip2Memory::MOST_KEPT; ++i) {
        many.push_back(lender.bzalloc(lender.opaque, 64, 8));
        ASSERT_NE(many.back(), nullptr);
        std::memset(many.back(), static_cast<int>(i), 512);
    }
    for (void* piece : many)
        lender.bzfree(lender.opaque, piece);
    lender.bzfree(lender.opaque, first);
    lender.bzfree(lender.opaque, larger);

    const std::string data = text(20000, 9);
    for (int level : {9, 1, 9, 5}) {
        bz_stream stream{};
        memory.lend_to(stream);
        ASSERT_EQ(BZ2_bzCompressInit(&stream, level, 0, 0), BZ_OK);
        std::vector<unsigned char> packed(data.size() + data.size() / 100 + 600);
        stream.next_in = const_cast<char*>(data.data());
        stream.avail_in = static_cast<unsigned>(data.size());
        stream.next_out = reinterpret_cast<char*>(packed.data());
        stream.avail_out = static_cast<unsigned>(packed.size());
        ASSERT_EQ(BZ2_bzCompress(&stream, BZ_FINISH), BZ_STREAM_END);
        packed.resize(packed.size() - stream.avail_out);
        BZ2_bzCompressEnd(&stream);

        bz_stream back{};
        memory.lend_to(back);
        ASSERT_EQ(BZ2_bzDecompressInit(&back, 0, 0), BZ_OK);
        std::string out(data.size() + 1, '\0');
        back.next_in = reinterpret_cast<char*>(packed.data());
        back.avail_in = static_cast<unsigned>(packed.size());
        back.next_out = out.data();
        back.avail_out = static_cast<unsigned>(out.size());
        EXPECT_EQ(BZ2_bzDecompress(&back), BZ_STREAM_END) << level;
        out.resize(out.size() - back.avail_out);
        BZ2_bzDecompressEnd(&back);
        EXPECT_TRUE(out == data) << level;
    }
}

}  // namespace

// ---- zstd frames found by their headers -------------------------------------------------

#include <zstd.h>

#include "read/zstd_frames.h"
#include "read/zstd_parallel_decoder.h"

namespace {

TEST(ZstdFrames, ExtentIsFoundWithoutDecoding) {
    const std::string data = text(20000, 8);
    for (int checksum : {0, 1}) {
        ZSTD_CCtx* context = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum);
        std::string frame(ZSTD_compressBound(data.size()), '\0');
        frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), data.data(), data.size()));
        ZSTD_freeCCtx(context);
        const std::string both = frame + std::string("\x50\x2a\x4d\x18\x02\0\0\0hi", 10) + frame;
        const auto* bytes = reinterpret_cast<const unsigned char*>(both.data());
        uint64_t length = 0;
        bool skippable = true;
        ASSERT_EQ(zstd_frame_extent(bytes, both.size(), &length, &skippable),
                  ZstdFrameExtent::whole);
        EXPECT_EQ(length, frame.size());
        EXPECT_FALSE(skippable);
        ASSERT_EQ(zstd_frame_extent(bytes + length, both.size() - length, &length, &skippable),
                  ZstdFrameExtent::whole);
        EXPECT_EQ(length, 10u);
        EXPECT_TRUE(skippable);
        for (std::size_t cut : {std::size_t{3}, std::size_t{10}, frame.size() - 1})
            EXPECT_EQ(zstd_frame_extent(bytes, cut, &length, &skippable),
                      ZstdFrameExtent::need_more);
        EXPECT_EQ(zstd_frame_extent(reinterpret_cast<const unsigned char*>("BZh91AY&SY"), 10,
                                    &length, &skippable),
                  ZstdFrameExtent::not_a_frame);
    }
}

}  // namespace
