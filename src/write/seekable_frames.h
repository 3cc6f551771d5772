// Where a seekable compressed archive ends one independent frame (a zstd frame, an xz block, a
// gzip member) and begins the next: at entry boundaries, so that a reader that knows where an
// entry's header lies can start decoding at the frame that holds it.
#pragma once

#include <cstddef>
#include <cstdint>

/// The sizes, in archive bytes, that a seekable encoder's frames keep to.
struct FrameLimits {
    /// A frame ends at the first entry that starts once it holds this much.
    std::size_t cut_at_entry;
    /// A frame ends here wherever it is, inside an entry's data too, so that one large file
    /// still comes in frames a reader may take one at a time.
    std::size_t most;
};

/// The sizes --seekable=SIZE takes (a zstd frame holds at most 1 GiB).
inline constexpr uint64_t SEEKABLE_FRAME_LEAST = uint64_t{64} << 10;
inline constexpr uint64_t SEEKABLE_FRAME_MOST = uint64_t{256} << 20;

/// The limits of --seekable=SIZE (and of each format's own size): frames end at the first
/// entry that starts once they hold `size`, and at 1.25 times `size` inside an entry.
constexpr FrameLimits frame_limits(uint64_t size) {
    return FrameLimits{static_cast<std::size_t>(size), static_cast<std::size_t>(size + size / 4)};
}

/// Whether a frame holding `held` bytes ends before the entry that starts now.
inline bool frame_ends_at_entry(const FrameLimits& limits, uint64_t held) {
    return held >= limits.cut_at_entry;
}

/// How many of `count` bytes still go into a frame that holds `held` (at most limits.most).
inline std::size_t frame_room(const FrameLimits& limits, uint64_t held, std::size_t count) {
    const uint64_t room = limits.most - held;
    return room < count ? static_cast<std::size_t>(room) : count;
}
