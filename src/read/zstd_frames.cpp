#include "read/zstd_frames.h"

namespace {

constexpr std::size_t MAGIC_SIZE = 4;
constexpr std::size_t SKIPPABLE_HEADER = 8;
constexpr std::size_t BLOCK_HEADER = 3;
constexpr std::size_t CHECKSUM_SIZE = 4;
constexpr unsigned RESERVED_BLOCK = 3;
constexpr unsigned RLE_BLOCK = 1;

uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

std::size_t header_size(unsigned char descriptor) {
    constexpr std::size_t DICTIONARY_ID_SIZES[] = {0, 1, 2, 4};
    constexpr std::size_t CONTENT_SIZE_SIZES[] = {0, 2, 4, 8};
    const bool single_segment = (descriptor & 0x20) != 0;
    const unsigned content_flag = descriptor >> 6;
    std::size_t size = MAGIC_SIZE + 1 + (single_segment ? 0 : 1);
    size += DICTIONARY_ID_SIZES[descriptor & 3];
    size += content_flag == 0 && single_segment ? 1 : CONTENT_SIZE_SIZES[content_flag];
    return size;
}

}  // namespace

ZstdFrameExtent zstd_frame_extent(const unsigned char* bytes, std::size_t size, uint64_t* length,
                                  bool* skippable) {
    if (size < MAGIC_SIZE) return ZstdFrameExtent::need_more;
    const uint32_t magic = little_endian(bytes, MAGIC_SIZE);
    if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
        if (size < SKIPPABLE_HEADER) return ZstdFrameExtent::need_more;
        *length = SKIPPABLE_HEADER + uint64_t{little_endian(bytes + MAGIC_SIZE, 4)};
        *skippable = true;
        return *length <= size ? ZstdFrameExtent::whole : ZstdFrameExtent::need_more;
    }
    if (magic != 0xFD2FB528u) return ZstdFrameExtent::not_a_frame;
    if (size < MAGIC_SIZE + 1) return ZstdFrameExtent::need_more;
    const unsigned char descriptor = bytes[MAGIC_SIZE];
    if ((descriptor & 0x08) != 0) return ZstdFrameExtent::not_a_frame;  // a reserved bit
    uint64_t at = header_size(descriptor);
    // Each block: its header, then its bytes (one for a run of one byte).
    for (;;) {
        if (at + BLOCK_HEADER > size) return ZstdFrameExtent::need_more;
        const uint32_t block = little_endian(bytes + at, BLOCK_HEADER);
        const unsigned type = (block >> 1) & 3u;
        if (type == RESERVED_BLOCK) return ZstdFrameExtent::not_a_frame;
        at += BLOCK_HEADER + (type == RLE_BLOCK ? 1 : uint64_t{block >> 3});
        if ((block & 1u) != 0) break;
    }
    if ((descriptor & 0x04) != 0) at += CHECKSUM_SIZE;
    if (at > size) return ZstdFrameExtent::need_more;
    *length = at;
    *skippable = false;
    return ZstdFrameExtent::whole;
}

int64_t zstd_frame_content_size(const unsigned char* bytes, std::size_t size) {
    if (size < MAGIC_SIZE + 1 || little_endian(bytes, MAGIC_SIZE) != 0xFD2FB528u) return -1;
    const unsigned char descriptor = bytes[MAGIC_SIZE];
    const std::size_t header = header_size(descriptor);
    if (size < header) return -1;
    const unsigned content_flag = descriptor >> 6;
    const bool single_segment = (descriptor & 0x20) != 0;
    if (content_flag == 0 && !single_segment) return -1;  // not declared
    constexpr std::size_t CONTENT_SIZE_SIZES[] = {1, 2, 4, 8};
    const std::size_t field = CONTENT_SIZE_SIZES[content_flag];
    const unsigned char* at = bytes + header - field;
    uint64_t value = 0;
    for (std::size_t i = field; i-- > 0;)
        value = (value << 8) | at[i];
    if (field == 2) value += 256;  // the two-byte field counts from 256
    return value > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(value);
}
