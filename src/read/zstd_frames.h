// The extent of a zstd frame, found from its header and block headers without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>

/// What zstd_frame_extent() found at the bytes it was given.
enum class ZstdFrameExtent {
    whole,        // a frame (or skippable frame) that ends within the bytes
    need_more,    // a frame whose end lies past them
    not_a_frame,  // no frame of today's format: another magic, or a reserved block type
};

/// Walks the frame at `bytes` (`size` of them) by its header and the 3-byte header of each
/// block. When whole, *length is its length in bytes (the checksum included) and
/// *skippable whether it is a skippable frame.
ZstdFrameExtent zstd_frame_extent(const unsigned char* bytes, std::size_t size, uint64_t* length,
                                  bool* skippable);

/// The content size that the header of the zstd frame at `bytes` (`size` of them) declares,
/// or -1 where it declares none, the bytes do not hold the whole header, or they are no
/// frame of today's format (a skippable frame declares none).
int64_t zstd_frame_content_size(const unsigned char* bytes, std::size_t size);
