// The bzip2, xz and zstd decoders, fed streams that the libraries themselves made, whole
// and in pieces, one after another, cut short, damaged and over their limits.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codec_samples.h"
#include "common/messages.h"
#include "read/bzip2_decoder.h"
#include "read/decoder.h"
#include "read/xz_decoder.h"
#include "read/zstd_decoder.h"

namespace {

constexpr DecoderLimits ROOMY{64u << 20};

// ---- inputs, made by the libraries -------------------------------------------------

std::string bzip2_compress(const std::string& data, int level = 1) {
    std::string out(data.size() + data.size() / 50 + 1024, '\0');
    auto size = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                       static_cast<unsigned>(data.size()), level, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

std::string xz_compress(const std::string& data, uint32_t preset = 0,
                        lzma_check check = LZMA_CHECK_CRC64) {
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    std::size_t size = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(preset, check, nullptr,
                                      reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                      reinterpret_cast<uint8_t*>(out.data()), &size, out.size()),
              LZMA_OK);
    out.resize(size);
    return out;
}

// A frame with a content checksum when `checksum`; `window_log` 0 for the level's window.
std::string zstd_compress(const std::string& data, int level = 1, bool checksum = true,
                          int window_log = 0) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    EXPECT_FALSE(ZSTD_isError(size));
    ZSTD_freeCCtx(context);
    out.resize(ZSTD_isError(size) ? 0 : size);
    return out;
}

// A skippable frame holding `content`.
std::string zstd_skippable(const std::string& content) {
    std::string out("\x53\x2A\x4D\x18", 4);
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((content.size() >> (8 * i)) & 0xFF);
    }
    return out + content;
}

// ---- the driver: the loop the reader runs over a decoder ---------------------------

struct Outcome {
    std::string bytes;
    int members = 0;     // member ends reported
    bool ended = false;  // a member ended and what follows begins none
    bool failed = false;
};

// Decodes `input` delivered `piece` bytes at a time into an output buffer of `out_size`.
// After each member's end, the bytes that follow decide whether another member starts.
Outcome decode_all(Decoder& decoder, const std::string& input, std::size_t piece,
                   std::size_t out_size) {
    Outcome result;
    std::string held;  // delivered, not yet taken
    std::size_t delivered = 0;
    auto deliver = [&] {
        if (delivered == input.size()) return false;
        const std::size_t n = std::min(piece, input.size() - delivered);
        held.append(input, delivered, n);
        delivered += n;
        return true;
    };
    std::vector<unsigned char> out(out_size);
    for (long calls = 0; calls < 50'000'000; ++calls) {
        if (held.empty()) deliver();
        const auto* in = reinterpret_cast<const unsigned char*>(held.data());
        const DecodeStep step =
            decoder.decode(held.empty() ? nullptr : in, held.size(), out.data(), out.size());
        EXPECT_LE(step.consumed, held.size());
        EXPECT_LE(step.produced, out.size());
        if (step.consumed > held.size() || step.produced > out.size()) return result;
        result.bytes.append(reinterpret_cast<const char*>(out.data()), step.produced);
        held.erase(0, step.consumed);
        switch (step.status) {
            case DecodeStatus::progress:
                if (step.consumed == 0 && step.produced == 0) {
                    ADD_FAILURE() << "progress without taking or giving a byte";
                    return result;
                }
                break;
            case DecodeStatus::stalled:
                EXPECT_TRUE(held.empty()) << "stalled with input";
                if (!deliver()) return result;
                break;
            case DecodeStatus::member_end: {
                ++result.members;
                while (held.size() < decoder.magic_size() && deliver()) {
                }
                const auto* next = reinterpret_cast<const unsigned char*>(held.data());
                if (held.size() >= decoder.magic_size() && decoder.starts_member(next)) {
                    EXPECT_TRUE(decoder.start_next_member());
                    break;
                }
                result.ended = true;
                return result;
            }
            case DecodeStatus::failed:
                result.failed = true;
                return result;
        }
    }
    ADD_FAILURE() << "no end after 50 million calls";
    return result;
}

Outcome decode_whole(Decoder& decoder, const std::string& input) {
    return decode_all(decoder, input, input.size() + 1, 1 << 16);
}

// The messages written, for the tests to read.
std::string& written_messages() {
    static std::string text;
    return text;
}

void keep_message(void*, const char* bytes, std::size_t count) {
    written_messages().append(bytes, count);
}

std::string failure_message(const Decoder& decoder) {
    written_messages().clear();
    Messages messages(keep_message);
    decoder.report_failure(messages);
    return written_messages();
}

// ---- the formats ---------------------------------------------------------------------

struct Format {
    const char* name;
    Compression id;
    std::unique_ptr<Decoder> (*make)(const DecoderLimits&);
    std::string (*compress)(const std::string&);
};

const Format BZIP2{"bzip2", Compression::bzip2,
                   [](const DecoderLimits&) { return make_bzip2_decoder(); },
                   [](const std::string& data) { return bzip2_compress(data); }};
const Format XZ{"xz", Compression::xz, make_xz_decoder,
                [](const std::string& data) { return xz_compress(data); }};
const Format ZSTD{"zstd", Compression::zstd, make_zstd_decoder,
                  [](const std::string& data) { return zstd_compress(data); }};

std::string format_name(const ::testing::TestParamInfo<Format>& case_info) {
    return case_info.param.name;
}

// Two members of different data, and what they hold.
struct TwoMembers {
    std::string first_data = sample_text(200'000, 1);  // two bzip2 blocks at level 1
    std::string second_data = sample_noise(30'000, 2);
};

struct Delivery {
    std::size_t piece;     // input bytes per delivery
    std::size_t out_size;  // room for output per call
};

class DecoderDeliveries : public ::testing::TestWithParam<std::tuple<Format, Delivery>> {};

TEST_P(DecoderDeliveries, PiecesGiveTheBytesOfTheWhole) {
    const auto& [format, delivery] = GetParam();
    const TwoMembers data;
    const std::string input = format.compress(data.first_data) + format.compress(data.second_data);
    const auto decoder = format.make(ROOMY);
    const Outcome outcome = decode_all(*decoder, input, delivery.piece, delivery.out_size);
    EXPECT_FALSE(outcome.failed) << failure_message(*decoder);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.members, 2);
    EXPECT_TRUE(outcome.bytes == data.first_data + data.second_data);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, DecoderDeliveries,
    ::testing::Combine(::testing::Values(BZIP2, XZ, ZSTD),
                       ::testing::Values(Delivery{1 << 30, 1 << 16}, Delivery{1, 4096},
                                         Delivery{3, 1}, Delivery{511, 7}, Delivery{4096, 4096})),
    [](const ::testing::TestParamInfo<std::tuple<Format, Delivery>>& case_info) {
        const Delivery& d = std::get<1>(case_info.param);
        return std::string(std::get<0>(case_info.param).name) + "_in_" + std::to_string(d.piece) +
               "_out_" + std::to_string(d.out_size);
    });

class EveryDecoder : public ::testing::TestWithParam<Format> {};

TEST_P(EveryDecoder, WhatFollowsTheLastMemberIsIgnored) {
    const std::string data = sample_text(20'000);
    const std::string member = GetParam().compress(data);
    const std::string followers[] = {
        "garbage after the stream, longer than any magic", "x", std::string(3, '\0'),
        std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10),  // a gzip member's start
        member.substr(0, 3)};  // too short to be told from garbage
    for (const std::string& follower : followers) {
        const auto decoder = GetParam().make(ROOMY);
        const Outcome outcome = decode_all(*decoder, member + follower, 4096, 4096);
        EXPECT_FALSE(outcome.failed) << failure_message(*decoder);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.members, 1);
        EXPECT_TRUE(outcome.bytes == data);
    }
}

TEST_P(EveryDecoder, CutInputNeverEnds) {
    const std::string data = sample_text(150'000);
    const std::string member = GetParam().compress(data);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{5}, member.size() / 2,
                                  member.size() - 5, member.size() - 1}) {
        for (const std::size_t piece : {std::size_t{7}, member.size()}) {
            const auto decoder = GetParam().make(ROOMY);
            const Outcome outcome = decode_all(*decoder, member.substr(0, cut), piece, 4096);
            EXPECT_EQ(outcome.members, 0) << "cut at " << cut;
            EXPECT_FALSE(outcome.ended);
            EXPECT_FALSE(outcome.failed) << failure_message(*decoder);
            EXPECT_EQ(outcome.bytes, data.substr(0, outcome.bytes.size()));
        }
    }
}

TEST_P(EveryDecoder, MakeDecoderGivesIt) {
    const auto decoder = make_decoder(GetParam().id, ROOMY);
    ASSERT_NE(decoder, nullptr);
    const std::string data = sample_text(1000);
    EXPECT_TRUE(decode_whole(*decoder, GetParam().compress(data)).bytes == data);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EveryDecoder, ::testing::Values(BZIP2, XZ, ZSTD), format_name);

TEST(MakeDecoder, NoneHasNoDecoder) {
    EXPECT_EQ(make_decoder(Compression::none, ROOMY), nullptr);
}

// ---- damaged data ----------------------------------------------------------------------

// Where the check value of an xz stream of one block lies: just before the index, whose
// size the footer gives.
std::size_t xz_check_offset(const std::string& stream, std::size_t check_size) {
    const auto* footer = reinterpret_cast<const unsigned char*>(stream.data()) + stream.size() - 12;
    uint32_t backward = 0;
    for (int i = 3; i >= 0; --i) {
        backward = backward << 8 | footer[4 + i];
    }
    const std::size_t index_size = (static_cast<std::size_t>(backward) + 1) * 4;
    return stream.size() - 12 - index_size - check_size;
}

struct Damage {
    const char* name;
    Format format;
    std::size_t (*where)(const std::string& member);  // the byte to change
    const char* message;  // what report_failure() writes; for zstd, how it begins
};

class DamagedData : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedData, FailsNamingTheFormat) {
    const std::string data = sample_text(150'000);
    std::string member = GetParam().format.compress(data);
    member[GetParam().where(member)] ^= 0x10;
    for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{3}}) {
        const auto decoder = GetParam().format.make(ROOMY);
        const Outcome outcome = decode_all(*decoder, member, piece, 4096);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.members, 0);
        const std::string message = failure_message(*decoder);
        EXPECT_EQ(message.substr(0, std::string(GetParam().message).size()), GetParam().message);
        EXPECT_EQ(message.back(), '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, DamagedData,
    ::testing::Values(
        // The first block's CRC follows the stream header and the block magic.
        Damage{"bzip2_block_crc", BZIP2, [](const std::string&) { return std::size_t{11}; },
               "bzip2: data integrity error\n"},
        // The combined CRC ends the stream, before at most 7 bits of padding.
        Damage{"bzip2_stream_crc", BZIP2, [](const std::string& m) { return m.size() - 2; },
               "bzip2: data integrity error\n"},
        Damage{"bzip2_data", BZIP2, [](const std::string& m) { return m.size() / 2; },
               "bzip2: data integrity error\n"},
        Damage{"bzip2_magic", BZIP2, [](const std::string&) { return std::size_t{0}; },
               "bzip2: data integrity error\n"},
        Damage{"xz_check", XZ, [](const std::string& m) { return xz_check_offset(m, 8); },
               "xz: compressed data is corrupt\n"},
        Damage{"xz_data", XZ, [](const std::string& m) { return m.size() / 2; },
               "xz: compressed data is corrupt\n"},
        Damage{"xz_footer", XZ, [](const std::string& m) { return m.size() - 3; },
               "xz: compressed data is corrupt\n"},
        Damage{"zstd_checksum", ZSTD, [](const std::string& m) { return m.size() - 1; },
               "zstd: Restored data doesn't match checksum\n"},
        Damage{"zstd_data", ZSTD, [](const std::string& m) { return m.size() / 2; }, "zstd: "}),
    [](const ::testing::TestParamInfo<Damage>& case_info) {
        return std::string(case_info.param.name);
    });

// ---- each format's own rules -------------------------------------------------------------

TEST(XzDecoder, EveryCheckTypeIsRead) {
    const std::string data = sample_text(50'000);
    for (const lzma_check check :
         {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256}) {
        const auto decoder = make_xz_decoder(ROOMY);
        const Outcome outcome = decode_whole(*decoder, xz_compress(data, 0, check));
        EXPECT_TRUE(outcome.ended) << failure_message(*decoder);
        EXPECT_TRUE(outcome.bytes == data);
    }
}

TEST(XzDecoder, DamagedCrc32IsCaught) {
    std::string stream = xz_compress(sample_text(50'000), 0, LZMA_CHECK_CRC32);
    stream[xz_check_offset(stream, 4)] ^= 1;
    const auto decoder = make_xz_decoder(ROOMY);
    EXPECT_TRUE(decode_whole(*decoder, stream).failed);
    EXPECT_EQ(failure_message(*decoder), "xz: compressed data is corrupt\n");
}

struct PaddingCase {
    const char* name;
    std::string between;  // after the first stream
    bool second_read;     // whether the second stream follows
};

class XzPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(XzPadding, CountsAsPartOfTheStream) {
    const std::string first = sample_text(10'000, 1);
    const std::string second = sample_text(10'000, 2);
    const std::string input = xz_compress(first) + GetParam().between + xz_compress(second);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
        const auto decoder = make_xz_decoder(ROOMY);
        const Outcome outcome = decode_all(*decoder, input, piece, 4096);
        EXPECT_TRUE(outcome.ended) << failure_message(*decoder);
        EXPECT_TRUE(outcome.bytes == (GetParam().second_read ? first + second : first))
            << "piece " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, XzPadding,
    ::testing::Values(PaddingCase{"none", "", true},
                      PaddingCase{"four_zeros", std::string(4, '\0'), true},
                      PaddingCase{"many_zeros", std::string(4096, '\0'), true},
                      // Not a multiple of 4: not padding, and nothing after it is read.
                      PaddingCase{"three_zeros", std::string(3, '\0'), false},
                      PaddingCase{"seven_zeros", std::string(7, '\0'), false},
                      PaddingCase{"zeros_then_garbage", std::string(8, '\0') + "garbage", false}),
    [](const ::testing::TestParamInfo<PaddingCase>& case_info) {
        return std::string(case_info.param.name);
    });

TEST(XzDecoder, PaddingAtTheEndIsTaken) {
    const std::string data = sample_text(10'000);
    for (const std::size_t zeros : {std::size_t{4}, std::size_t{8}, std::size_t{4000}}) {
        const auto decoder = make_xz_decoder(ROOMY);
        const Outcome outcome =
            decode_all(*decoder, xz_compress(data) + std::string(zeros, '\0'), 3, 4096);
        EXPECT_TRUE(outcome.ended) << zeros << " zeros";
        EXPECT_FALSE(outcome.failed);
        EXPECT_TRUE(outcome.bytes == data);
    }
}

TEST(XzDecoder, StreamOverTheMemoryLimitFails) {
    const std::string data = sample_text(10'000);
    const std::string stream = xz_compress(data, 6);  // an 8 MiB dictionary
    const auto refused = make_xz_decoder(DecoderLimits{1u << 20});
    const Outcome outcome = decode_whole(*refused, stream);
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.bytes.empty());
    EXPECT_EQ(failure_message(*refused),
              "xz: the stream needs more memory than the limit of 1 MiB\n");
    const auto taken = make_xz_decoder(DecoderLimits{16u << 20});
    EXPECT_TRUE(decode_whole(*taken, stream).bytes == data);
}

TEST(ZstdDecoder, SkippableFramesAreSkipped) {
    const std::string first = sample_text(10'000, 1);
    const std::string second = sample_text(10'000, 2);
    const std::string input = zstd_skippable("leading") + zstd_compress(first) +
                              zstd_skippable(std::string(5000, 's')) + zstd_skippable("") +
                              zstd_compress(second) + zstd_skippable("trailing") + "garbage";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, input.size()}) {
        const auto decoder = make_zstd_decoder(ROOMY);
        const Outcome outcome = decode_all(*decoder, input, piece, 4096);
        EXPECT_TRUE(outcome.ended) << failure_message(*decoder);
        EXPECT_EQ(outcome.members, 6);
        EXPECT_TRUE(outcome.bytes == first + second);
    }
}

// A frame whose header gives a content size of 10 and whose one raw block holds 3 bytes.
TEST(ZstdDecoder, ContentSizeIsChecked) {
    const std::string frame(
        "\x28\xB5\x2F\xFD\x20\x0A\x19\x00\x00"
        "abc",
        12);
    for (const std::size_t piece : {std::size_t{1}, frame.size()}) {
        const auto decoder = make_zstd_decoder(ROOMY);
        EXPECT_TRUE(decode_all(*decoder, frame, piece, 4096).failed) << "piece " << piece;
        EXPECT_EQ(failure_message(*decoder), "zstd: Data corruption detected\n");
    }
}

// libzstd reads the frames of its old versions too; the format has only today's.
TEST(ZstdDecoder, FramesOfOldVersionsAreRefused) {
    const std::string old_magic("\x27\xB5\x2F\xFD", 4);
    const std::string frame = zstd_compress(sample_text(1000));
    for (const std::size_t piece : {std::size_t{1}, frame.size()}) {
        const auto decoder = make_zstd_decoder(ROOMY);
        const Outcome outcome = decode_all(*decoder, old_magic + frame.substr(4), piece, 4096);
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.bytes.empty());
        EXPECT_EQ(failure_message(*decoder), "zstd: Unknown frame descriptor\n");
    }
}

TEST(ZstdDecoder, FrameWithoutChecksumIsRead) {
    const std::string data = sample_text(50'000);
    const auto decoder = make_zstd_decoder(ROOMY);
    const Outcome outcome = decode_whole(*decoder, zstd_compress(data, 3, false));
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.bytes == data);
}

TEST(ZstdDecoder, WindowOverTheLimitFails) {
    const std::string data = sample_text(3u << 20);
    const std::string frame = zstd_compress(data, 1, true, 20);  // a 1 MiB window
    for (const std::size_t limit : {std::size_t{512} << 10, (std::size_t{1} << 20) - 1}) {
        const auto refused = make_zstd_decoder(DecoderLimits{limit});
        const Outcome outcome = decode_whole(*refused, frame);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(failure_message(*refused),
                  "zstd: the frame's window is larger than the limit of 512 KiB\n");
    }
    const auto taken = make_zstd_decoder(DecoderLimits{std::size_t{3} << 19});  // 1.5 MiB
    EXPECT_TRUE(decode_whole(*taken, frame).bytes == data);
}

TEST(Bzip2Decoder, EveryBlockSizeIsRead) {
    const std::string data = sample_text(250'000);
    for (const int level : {1, 5, 9}) {
        const auto decoder = make_bzip2_decoder();
        const Outcome outcome = decode_whole(*decoder, bzip2_compress(data, level));
        EXPECT_TRUE(outcome.ended) << "level " << level;
        EXPECT_TRUE(outcome.bytes == data);
    }
}

}  // namespace
