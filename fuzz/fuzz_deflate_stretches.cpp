// The parallel gzip reader's deflate stretches with a library taking over where the window
// is known, against the same stretches decoded by this program's decoder alone: the same
// end, the same place and the same bytes, for whole, stopped, capped and found stretches.
//
// Input: one byte that chooses where the stretch stops and how much it may hold, then a raw
// deflate stream (from 80 KiB on a library may take part).
#include <cstring>
#include <string>

#include "harness.h"
#include "read/deflate_chunk.h"
#if defined(TAR_WITH_ISAL)
#include "read/isal_known_blocks.h"
#endif

namespace {

constexpr std::size_t OUTPUT_LIMIT = std::size_t{4} << 20;  // a small bomb cannot stall the run

std::string bytes_of(const DeflateStretch& s) {
    std::string out;
    for (uint16_t symbol : s.wide)
        out += static_cast<char>(symbol);
    out.append(reinterpret_cast<const char*>(s.narrow.data()) + s.narrow_history,
               s.narrow.size() - s.narrow_history);
    return out;
}

bool same(const DeflateStretch& a, const DeflateStretch& b) {
    if (a.result != b.result || !(a.start == b.start)) return false;
    if ((b.result == StretchEnd::stop || b.result == StretchEnd::capped) && !(a.end == b.end)) {
        return false;
    }
    if (b.result == StretchEnd::member_end && a.trailer_bit != b.trailer_bit) return false;
    if (b.result == StretchEnd::failed || b.result == StretchEnd::need_input) return true;
    return bytes_of(a) == bytes_of(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned choice = data[0];
    const DeflateInput input{data + 1, size - 1, 0, (choice & 0x80) == 0};
    StretchLimits limits{~uint64_t{0}, OUTPUT_LIMIT, OUTPUT_LIMIT};
    if ((choice & 0x0F) != 0) limits.stop_bit = input.size * 8 * (choice & 0x0F) / 16;
    if ((choice & 0x30) != 0) limits.cap = OUTPUT_LIMIT >> (((choice >> 4) & 3) * 4);
#if defined(TAR_WITH_ISAL)
    IsalLibrary isal{};
    if (!load_isal_library(&isal).loaded) return 0;
    const IsalKnownBlocks fast(isal);
    const KnownBlocks* with = &fast;
#else
    const KnownBlocks* with = nullptr;
#endif
    const bool find = (choice & 0x40) != 0;
    const uint64_t from = input.size * 8 / 3;
    const auto run = [&](const KnownBlocks* blocks) {
        return find ? find_and_decode(input, from, from + 8 * 4096, limits, {}, blocks)
                    : decode_known(input, BlockStart{}, nullptr, 0, limits, {}, blocks);
    };
    if (!same(run(with), run(nullptr))) __builtin_trap();
    return 0;
}
