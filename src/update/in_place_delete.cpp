#include "update/in_place_delete.h"

#include <cstdint>

#include "common/entry.h"
#include "format/header_encode.h"
#include "format/tar_header.h"
#include "platform/platform.h"
#include "update/file_span_copy.h"

namespace {

// Pieces moved at a time: large enough that the three writes of a piece cost little beside
// its bytes, small enough that a piece does not wait long for its header.
constexpr int64_t PIECE_BYTES = 4 * 1024 * 1024;

// One stretch of entries moved at once: at `from` in the copy, `length` bytes.
struct Piece {
    int64_t from;
    int64_t length;
};

class Mover {
   public:
    Mover(int fd, const std::string& name, Messages& messages)
        : fd_(fd), name_(name), messages_(messages) {}

    [[noreturn]] void fail() {
        messages_.fatal(Msg::short_write, name_, platform_error_text(platform_error()));
    }
    void copy(int64_t from, int64_t to, int64_t count) {
        if (!copy_file_span(fd_, from, to, count)) fail();
    }
    void zeros(int64_t offset, int64_t count) {
        if (!write_zeros(fd_, offset, count)) fail();
    }
    void sync() {
        if (platform_sync(fd_) != 0) fail();
    }
    // A regular file entry whose data are the `data` bytes behind it: what a reader passes
    // over to reach the entries that lie there.
    void placeholder(int64_t at, int64_t data) {
        TarHeader header{};
        EntryStat stat;
        stat.mode = TYPE_REGULAR | 0600;
        fill_header(&header, &stat, UNFINISHED_DELETE_NAME);
        encode_number(header.size, sizeof header.size, data);
        fill_device_fields(&header, &stat, false);
        set_checksum(&header);
        if (platform_write_at(fd_, &header, sizeof header, at) !=
            static_cast<long>(sizeof header)) {
            fail();
        }
    }
    void cut(int64_t size) {
        if (platform_set_file_size(fd_, size) != 0) fail();
    }

   private:
    int fd_;
    const std::string& name_;
    Messages& messages_;
};

// The archive's size for entries ending at `end`: two zero blocks, then up to a record.
int64_t archive_size(int64_t end) {
    const int64_t blocks_end = end + 2 * BLOCK_SIZE;
    return (blocks_end + RECORD_SIZE - 1) / RECORD_SIZE * RECORD_SIZE;
}

}  // namespace

void delete_in_place(const UpdateTarget& target, const std::vector<bool>& removed,
                     const std::string& name, Messages& messages) {
    const std::vector<ScannedEntry>& entries = target.scan.entries;
    std::size_t first = 0;
    while (first < entries.size() && !removed[first])
        ++first;
    if (first == entries.size()) return;
    Mover mover(target.fd, name, messages);
    const int64_t start = entries[first].start;  // where the first entry kept after it goes

    // The entries kept after the first one removed, as pieces of the copy.
    std::vector<Piece> pieces;
    int64_t kept = 0;
    std::vector<std::pair<int64_t, int64_t>> spans;  // where they lie now
    for (std::size_t i = first; i < entries.size(); ++i) {
        if (removed[i]) continue;
        const int64_t length = entries[i].end - entries[i].start;
        if (!pieces.empty() && pieces.back().length < PIECE_BYTES) {
            pieces.back().length += length;
        } else {
            pieces.push_back({kept, length});
        }
        if (!spans.empty() && spans.back().first + spans.back().second == entries[i].start) {
            spans.back().second += length;
        } else {
            spans.emplace_back(entries[i].start, length);
        }
        kept += length;
    }
    const int64_t new_end = start + kept;
    const int64_t new_size = archive_size(new_end);

    if (pieces.empty()) {
        // Nothing to move: the end blocks go where the first entry removed began, the
        // first of them last.
        mover.zeros(new_end + BLOCK_SIZE, new_size - new_end - BLOCK_SIZE);
        mover.zeros(new_end, BLOCK_SIZE);
        mover.cut(new_size);
        return;
    }

    // The copy goes behind everything the file holds, so that the archive is unchanged
    // until it is complete; a full device there only costs the copy.
    const int64_t copy_at = static_cast<int64_t>(round_up_to_block(target.scan.size));
    int64_t at = copy_at;
    bool copied = true;
    for (const auto& [from, length] : spans) {
        copied = copied && copy_file_span(target.fd, from, at, length);
        at += length;
    }
    // The copy's own end blocks end the archive while its last piece is read there.
    if (!copied || !write_zeros(target.fd, copy_at + kept, 2 * BLOCK_SIZE)) {
        const int err = platform_error();
        (void)platform_set_file_size(target.fd, target.scan.size);
        messages.fatal(Msg::short_write, name, platform_error_text(err));
    }
    mover.sync();

    // From here on a placeholder at the place of the next piece reaches its copy: it spans
    // exactly the distance from the place to the copy, which stays the same for every piece.
    const int64_t distance = copy_at - start;
    const int64_t span = distance - BLOCK_SIZE;
    mover.placeholder(start, span);
    int64_t to = start;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const int64_t from = copy_at + piece.from;
        // The piece less its first block, inside the placeholder's data.
        mover.copy(from + BLOCK_SIZE, to + BLOCK_SIZE, piece.length - BLOCK_SIZE);
        // What follows it: the placeholder of the next piece, or the end block.
        if (i + 1 < pieces.size()) {
            mover.placeholder(to + piece.length, span);
        } else {
            mover.zeros(to + piece.length, BLOCK_SIZE);
        }
        // Its first block makes it reachable in its place.
        mover.copy(from, to, BLOCK_SIZE);
        to += piece.length;
    }
    mover.zeros(new_end + BLOCK_SIZE, new_size - new_end - BLOCK_SIZE);
    mover.cut(new_size);
    mover.sync();
}
