#include "read/deflate_chunk.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec_samples.h"
#if defined(TAR_WITH_ISAL)
#include "read/isal_known_blocks.h"
#endif

namespace {

struct StreamCase {
    const char* name;
    int level;
    int strategy;
    bool noise;  // bytes that do not compress: zlib stores them
};

// A raw deflate stream of `data`.
std::vector<unsigned char> deflate_raw(const std::string& data, int level, int strategy) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::vector<unsigned char> out(deflateBound(&s, data.size()) + 64);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

constexpr StretchLimits WHOLE{~uint64_t{0}, ~std::size_t{0}, ~std::size_t{0}};

std::string bytes_of(const DeflateStretch& s) {
    std::string out;
    for (uint16_t symbol : s.wide)
        out += static_cast<char>(symbol);
    out.append(reinterpret_cast<const char*>(s.narrow.data()) + s.narrow_history,
               s.narrow.size() - s.narrow_history);
    return out;
}

class DeflateStretchTest : public ::testing::TestWithParam<StreamCase> {
   protected:
    void SetUp() override {
        const StreamCase& c = GetParam();
        data_ = c.noise ? sample_noise(1 << 20, 3) : sample_text(1 << 20, 3);
        stream_ = deflate_raw(data_, c.level, c.strategy);
        input_ = DeflateInput{stream_.data(), stream_.size(), 0, true};
    }
    std::string data_;
    std::vector<unsigned char> stream_;
    DeflateInput input_{};
};

TEST_P(DeflateStretchTest, DecodesTheWholeStreamFromItsStart) {
    const DeflateStretch s = decode_known(input_, BlockStart{}, nullptr, 0, WHOLE);
    ASSERT_EQ(s.result, StretchEnd::member_end);
    EXPECT_EQ(bytes_of(s), data_);
    EXPECT_EQ((s.trailer_bit + 7) / 8, stream_.size());
}

// A stretch found by trial begins at a true block boundary: decoding from the start, told
// to stop there, ends at the same place; its window symbols, replaced by the 32 KiB before
// it, give the stream's bytes to its end.
TEST_P(DeflateStretchTest, FindsABlockAndItsWindowSymbolsResolve) {
    for (const double at : {0.1, 0.37, 0.6}) {
        const uint64_t from = static_cast<uint64_t>(static_cast<double>(stream_.size()) * at) * 8;
        const DeflateStretch found = find_and_decode(input_, from, from + 200000 * 8, WHOLE);
        ASSERT_EQ(found.result, StretchEnd::member_end) << at;
        EXPECT_GE(found.start.bit, from);

        StretchLimits to_there = WHOLE;
        to_there.stop_bit = found.start.bit;
        const DeflateStretch before = decode_known(input_, BlockStart{}, nullptr, 0, to_there);
        ASSERT_EQ(before.result, StretchEnd::stop) << at;
        EXPECT_EQ(before.end, found.start);
        const std::size_t known = before.size();
        ASSERT_EQ(known + found.size(), data_.size());

        std::string resolved;
        for (uint16_t symbol : found.wide) {
            if (symbol < WINDOW_SYMBOL) {
                resolved += static_cast<char>(symbol);
            } else {
                const std::size_t i = symbol - WINDOW_SYMBOL;
                ASSERT_GE(known + i, DEFLATE_WINDOW);
                resolved += data_[known - DEFLATE_WINDOW + i];
            }
        }
        resolved.append(reinterpret_cast<const char*>(found.narrow.data()) + found.narrow_history,
                        found.narrow.size() - found.narrow_history);
        EXPECT_TRUE(resolved == data_.substr(known)) << at;

        // Decoding on from the end with the window known gives the same bytes.
        const DeflateStretch again = decode_known(
            input_, before.end,
            reinterpret_cast<const unsigned char*>(data_.data()) + known - DEFLATE_WINDOW,
            DEFLATE_WINDOW, WHOLE);
        ASSERT_EQ(again.result, StretchEnd::member_end);
        EXPECT_TRUE(bytes_of(again) == data_.substr(known)) << at;
    }
}

#if defined(TAR_WITH_ISAL)
// Two stretches are the same: how and where they end, and their output.
void expect_same(const DeflateStretch& with, const DeflateStretch& without, const char* what) {
    EXPECT_EQ(with.result, without.result) << what;
    EXPECT_EQ(with.start, without.start) << what;
    if (without.result == StretchEnd::stop || without.result == StretchEnd::capped) {
        EXPECT_EQ(with.end, without.end) << what;
    }
    if (without.result == StretchEnd::member_end) {
        EXPECT_EQ(with.trailer_bit, without.trailer_bit) << what;
    }
    if (without.result != StretchEnd::failed && without.result != StretchEnd::need_input) {
        EXPECT_TRUE(bytes_of(with) == bytes_of(without)) << what;
    }
}

// A library that takes nothing: the stretch is this program's decoder's alone.
class RefusingBlocks final : public KnownBlocks {
   public:
    bool run(const DeflateInput&, uint64_t, uint64_t, uint64_t, unsigned char*, std::size_t,
             std::size_t, KnownBlocksEnd&) const override {
        return false;
    }
};

// ISA-L, counting the runs it ends well.
class CountingBlocks final : public KnownBlocks {
   public:
    explicit CountingBlocks(const KnownBlocks& inner) : inner_(inner) {}
    bool run(const DeflateInput& input, uint64_t bit, uint64_t bulk_end, uint64_t last_end,
             unsigned char* out, std::size_t history, std::size_t room,
             KnownBlocksEnd& end) const override {
        const bool ok = inner_.run(input, bit, bulk_end, last_end, out, history, room, end);
        if (ok) ++taken;
        return ok;
    }
    mutable int taken = 0;

   private:
    const KnownBlocks& inner_;
};

// Handed to ISA-L once the window is known, a stretch ends where it ends without it and
// holds the same bytes: from the start, stopped at a boundary, capped, found by trial (where
// the window symbols vanish, ISA-L takes the rest), cut short and damaged.
TEST_P(DeflateStretchTest, IsalTakingOverChangesNothing) {
    IsalLibrary isal{};
    ASSERT_TRUE(load_isal_library(&isal).loaded);
    const IsalKnownBlocks isal_blocks(isal);
    const CountingBlocks fast(isal_blocks);
    const RefusingBlocks refusing;
    // Room for the stream's output, not more (the room is laid out before ISA-L runs).
    const StretchLimits whole{~uint64_t{0}, std::size_t{4} << 20, std::size_t{4} << 20};
    const auto both = [&](const DeflateInput& in, const StretchLimits& limits, const char* what,
                          uint64_t find_from = ~uint64_t{0}) {
        const auto run = [&](const KnownBlocks* blocks) {
            if (find_from != ~uint64_t{0}) {
                return find_and_decode(in, find_from, find_from + 200000 * 8, limits, {}, blocks);
            }
            return decode_known(in, BlockStart{}, nullptr, 0, limits, {}, blocks);
        };
        const DeflateStretch without = run(nullptr);
        expect_same(run(&fast), without, what);
        expect_same(run(&refusing), without, what);
    };
    both(input_, whole, "whole");
    EXPECT_GT(fast.taken, 0);
    for (const double at : {0.3, 0.8}) {
        StretchLimits stop = whole;
        stop.stop_bit = static_cast<uint64_t>(static_cast<double>(stream_.size()) * at) * 8;
        both(input_, stop, "stopped");
        StretchLimits capped = whole;
        capped.cap = static_cast<std::size_t>(static_cast<double>(data_.size()) * at);
        both(input_, capped, "capped");
        both(input_, whole, "found", stop.stop_bit);
    }
    const DeflateInput part{stream_.data(), stream_.size() / 2, 0, false};
    both(part, whole, "more wanted");
    const DeflateInput cut{stream_.data(), stream_.size() / 2, 0, true};
    both(cut, whole, "cut");
    std::vector<unsigned char> damaged = stream_;
    for (std::size_t i = stream_.size() / 2; i < stream_.size() / 2 + 64; ++i)
        damaged[i] ^= 0x5A;
    const DeflateInput bad{damaged.data(), damaged.size(), 0, true};
    both(bad, whole, "damaged");
}
#endif

INSTANTIATE_TEST_SUITE_P(Streams, DeflateStretchTest,
                         ::testing::Values(StreamCase{"level1", 1, Z_DEFAULT_STRATEGY, false},
                                           StreamCase{"level6", 6, Z_DEFAULT_STRATEGY, false},
                                           StreamCase{"level9", 9, Z_DEFAULT_STRATEGY, false},
                                           StreamCase{"no_references", 6, Z_HUFFMAN_ONLY, false},
                                           StreamCase{"stored", 0, Z_DEFAULT_STRATEGY, false},
                                           StreamCase{"noise_stored", 6, Z_DEFAULT_STRATEGY, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DeflateStretch, FixedBlocksDecodeButAreNotSearched) {
    const std::string data = sample_text(200000, 5);
    const std::vector<unsigned char> stream = deflate_raw(data, 6, Z_FIXED);
    const DeflateInput input{stream.data(), stream.size(), 0, true};
    const DeflateStretch s = decode_known(input, BlockStart{}, nullptr, 0, WHOLE);
    ASSERT_EQ(s.result, StretchEnd::member_end);
    EXPECT_EQ(bytes_of(s), data);
    // No block in the middle that a search takes; nothing is found that is not one.
    const uint64_t middle = stream.size() * 4;
    const DeflateStretch found = find_and_decode(input, middle, middle + 8 * 4096, WHOLE);
    EXPECT_EQ(found.result, StretchEnd::failed);
}

TEST(DeflateStretch, CapsStopsAndCutInputs) {
    const std::string data = sample_text(1 << 20, 7);
    const std::vector<unsigned char> stream = deflate_raw(data, 6, Z_DEFAULT_STRATEGY);
    // A cap ends the stretch at the next block boundary, from which decoding goes on.
    StretchLimits capped = WHOLE;
    capped.cap = 100000;
    const DeflateInput whole{stream.data(), stream.size(), 0, true};
    const DeflateStretch first = decode_known(whole, BlockStart{}, nullptr, 0, capped);
    ASSERT_EQ(first.result, StretchEnd::capped);
    ASSERT_GE(first.size(), capped.cap);
    const std::size_t n = first.size();
    const DeflateStretch rest = decode_known(
        whole, first.end, reinterpret_cast<const unsigned char*>(data.data()) + n - DEFLATE_WINDOW,
        DEFLATE_WINDOW, WHOLE);
    ASSERT_EQ(rest.result, StretchEnd::member_end);
    EXPECT_TRUE(bytes_of(rest) == data.substr(n));

    // Input cut short: more is asked for where the input goes on, a failure where it ends.
    const DeflateInput part{stream.data(), stream.size() / 2, 0, false};
    EXPECT_EQ(decode_known(part, BlockStart{}, nullptr, 0, WHOLE).result, StretchEnd::need_input);
    const DeflateInput cut{stream.data(), stream.size() / 2, 0, true};
    EXPECT_EQ(decode_known(cut, BlockStart{}, nullptr, 0, WHOLE).result, StretchEnd::failed);

    // A reference before the start of a stream whose window is empty is damage.
    std::vector<unsigned char> damaged = stream;
    damaged[stream.size() / 3] ^= 0x10;
    const DeflateInput bad{damaged.data(), damaged.size(), 0, true};
    const DeflateStretch s = decode_known(bad, BlockStart{}, nullptr, 0, WHOLE);
    EXPECT_TRUE(s.result == StretchEnd::failed || bytes_of(s) != data);
}

}  // namespace
