// The entry tracker: at every byte of an archive, whether it lies in an entry's data, whose,
// and how far; whatever the pieces the bytes come in.
#include "volume/entry_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tar_builder.h"
#include "volume/volume_header.h"

namespace {

struct Place {
    bool in_data;
    std::string name;
    uint64_t left;
    uint64_t done;
    bool operator==(const Place& other) const {
        return in_data == other.in_data && name == other.name && left == other.left &&
               done == other.done;
    }
};

Place place(const EntryTracker& tracker) {
    Place p{false, "", 0, 0};
    p.in_data = tracker.in_data(&p.name, &p.left, &p.done);
    return p;
}

// An archive of a file, a long-named file and an empty one.
const std::string LONG(150, 'n');
const std::string ARCHIVE = tar_entry("a", TYPE_FLAG_REGULAR, std::string(700, 'a')) +
                            long_record(TYPE_FLAG_LONG_NAME, LONG) +
                            tar_entry(LONG.substr(0, 100), TYPE_FLAG_REGULAR, "xyz") +
                            tar_entry("empty", TYPE_FLAG_REGULAR) + tar_end();

// What the tracker must say before the byte at `offset` of ARCHIVE.
Place expected(std::size_t offset) {
    // a: header at 0, data from 512; the long name's record at 1536, its header at 2560.
    if (offset >= 512 && offset < 1536) {
        const uint64_t done = offset - 512 < 700 ? offset - 512 : 700;
        return {true, "a", 700 - done, done};
    }
    if (offset >= 3072 && offset < 3584) {
        const uint64_t done = offset - 3072 < 3 ? offset - 3072 : 3;
        return {true, LONG, 3 - done, done};
    }
    return {false, "", 0, 0};
}

TEST(EntryTracker, KnowsTheEntryAtEveryBlockWhateverThePieces) {
    for (const std::size_t piece : {1u, 7u, 512u, 1000u, 4096u}) {
        EntryTracker tracker;
        std::size_t at = 0;
        while (at < ARCHIVE.size()) {
            if (at % BLOCK_SIZE == 0) {
                EXPECT_EQ(place(tracker), expected(at)) << "piece " << piece << " at " << at;
            }
            const std::size_t n = std::min(piece, ARCHIVE.size() - at);
            // Pieces that end on a block boundary, so that each boundary is looked at.
            const std::size_t to_block = BLOCK_SIZE - at % BLOCK_SIZE;
            const std::size_t take = std::min(n, to_block);
            tracker.feed(ARCHIVE.data() + at, take);
            at += take;
        }
    }
}

TEST(VolumeHeader, ContinuationAsGnuTarWritesIt) {
    TarHeader header;
    fill_continuation(&header, LONG, 11056, 18944);
    EXPECT_EQ(std::string(header.name, sizeof header.name), LONG.substr(0, 100));
    EXPECT_EQ(header.typeflag, TYPE_FLAG_MULTIVOLUME);
    EXPECT_EQ(decode_number(header.size, sizeof header.size), 11056);
    EXPECT_EQ(decode_number(reinterpret_cast<const char*>(&header) + 369, 12), 18944);
    EXPECT_EQ(header.mode[0], '\0');  // no mode, owner, time nor magic, as GNU tar's
    EXPECT_TRUE(is_volume_start_header(header));
    header.size[0] = '1';  // the checksum no longer matches
    EXPECT_FALSE(is_volume_start_header(header));
}

}  // namespace
