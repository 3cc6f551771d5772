#include "read/zstd_seek_table.h"

namespace {

constexpr uint32_t SEEKABLE_MAGIC = 0x8F92EAB1;
// Skippable frames take any of sixteen magics; the seek table's is one of them.
constexpr uint32_t SKIPPABLE_MAGIC = 0x184D2A50;
constexpr uint32_t SKIPPABLE_MASK = 0xFFFFFFF0;
constexpr std::size_t SKIPPABLE_HEADER = 8;
constexpr unsigned char CHECKSUM_FLAG = 0x80;
constexpr unsigned char RESERVED_BITS = 0x7C;
// A table of more frames than this is refused (1 GiB archives have a few thousand).
constexpr uint64_t MOST_FRAMES = uint64_t{1} << 22;

uint32_t le32(const std::string& bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int64_t zstd_seek_table_length(const std::string& footer) {
    if (footer.size() != ZSTD_SEEK_FOOTER || le32(footer, 5) != SEEKABLE_MAGIC) return -1;
    const auto descriptor = static_cast<unsigned char>(footer[4]);
    if ((descriptor & RESERVED_BITS) != 0) return -1;
    const uint64_t frames = le32(footer, 0);
    if (frames == 0 || frames > MOST_FRAMES) return -1;
    const uint64_t entry = (descriptor & CHECKSUM_FLAG) != 0 ? 12 : 8;
    return static_cast<int64_t>(SKIPPABLE_HEADER + frames * entry + ZSTD_SEEK_FOOTER);
}

bool parse_zstd_seek_table(const std::string& table, int64_t size,
                           std::vector<std::pair<int64_t, int64_t>>* starts, int64_t* decoded) {
    if (table.size() < SKIPPABLE_HEADER + ZSTD_SEEK_FOOTER) return false;
    const std::string footer = table.substr(table.size() - ZSTD_SEEK_FOOTER);
    const int64_t length = zstd_seek_table_length(footer);
    if (length != static_cast<int64_t>(table.size()) || length > size ||
        (le32(table, 0) & SKIPPABLE_MASK) != SKIPPABLE_MAGIC ||
        le32(table, 4) != table.size() - SKIPPABLE_HEADER) {
        return false;
    }
    const uint32_t frames = le32(footer, 0);
    const std::size_t entry = (static_cast<unsigned char>(footer[4]) & CHECKSUM_FLAG) != 0 ? 12 : 8;
    starts->clear();
    int64_t in = 0;
    int64_t out = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const std::size_t at = SKIPPABLE_HEADER + i * entry;
        const uint32_t compressed = le32(table, at);
        // A frame is at least its magic, header and one block's header.
        if (compressed < 9) return false;
        starts->emplace_back(in, out);
        in += compressed;
        out += le32(table, at + 4);
    }
    // The frames fill the file up to the table.
    if (in != size - length) return false;
    *decoded = out;
    return true;
}

bool note_zstd_seek_table(const ReadAtFn& read_at, int64_t size, int64_t span,
                          std::vector<IndexCheckpoint>* checkpoints, int64_t* decoded) {
    if (size < static_cast<int64_t>(SKIPPABLE_HEADER + ZSTD_SEEK_FOOTER)) return false;
    std::string footer;
    if (!read_at(size - static_cast<int64_t>(ZSTD_SEEK_FOOTER), ZSTD_SEEK_FOOTER, &footer)) {
        return false;
    }
    const int64_t length = zstd_seek_table_length(footer);
    if (length < 0 || length > size) return false;
    std::string table;
    if (!read_at(size - length, static_cast<std::size_t>(length), &table)) return false;
    std::vector<std::pair<int64_t, int64_t>> starts;
    if (!parse_zstd_seek_table(table, size, &starts, decoded)) return false;
    std::vector<IndexCheckpoint> points(1);
    for (const auto& [in, out] : starts) {
        if (out - points.back().out >= span) {
            IndexCheckpoint point;
            point.out = out;
            point.in = in;
            points.push_back(std::move(point));
        }
    }
    *checkpoints = std::move(points);
    return true;
}
