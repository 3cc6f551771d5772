#include "format/sparse_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/tar_header.h"

namespace {

using Map = std::vector<SparseSegment>;

bool same(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].length != b[i].length) return false;
    }
    return true;
}

TEST(SparseMapFits, StretchesInsideAndInOrder) {
    const struct {
        Map map;
        int64_t real_size;
        int64_t data_size;
        bool fits;
    } cases[] = {
        {{}, 0, 0, true},
        {{}, 1000, 0, true},                        // all hole
        {{{0, 10}}, 10, 10, true},                  // no hole at all
        {{{100, 10}, {500, 20}}, 1000, 30, true},   // holes before, between, after
        {{{100, 10}, {110, 20}}, 1000, 30, true},   // stretches that touch
        {{{100, 10}, {1000, 0}}, 1000, 10, true},   // an empty stretch at the end
        {{{100, 10}, {500, 20}}, 1000, 31, false},  // more data than stretches
        {{{100, 10}, {500, 20}}, 1000, 29, false},  // less
        {{{100, 10}, {105, 20}}, 1000, 30, false},  // overlapping
        {{{500, 10}, {100, 20}}, 1000, 30, false},  // out of order
        {{{995, 10}}, 1000, 10, false},             // past the end
        {{{1001, 0}}, 1000, 0, false},              // begins past the end
        {{{-1, 10}}, 1000, 10, false},              // negative offset
        {{{0, -1}}, 1000, -1, false},               // negative length
        {{{INT64_MAX, 1}}, INT64_MAX, 1, false},    // offset + length beyond 64 bits
        {{{0, INT64_MAX}, {INT64_MAX, 0}}, INT64_MAX, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sparse_map_fits(c.map, c.real_size, c.data_size), c.fits)
            << c.map.size() << " stretches, real " << c.real_size << ", data " << c.data_size;
    }
}

void put_slot(char* slot, int64_t offset, int64_t length) {
    encode_number(slot, 12, offset);
    encode_number(slot + 12, 12, length);
}

TEST(DecodeOldSparseSlots, UpToTheFirstUnusedSlot) {
    char area[4 * 24] = {};
    put_slot(area, 0, 512);
    put_slot(area + 24, 8589934592, 1024);  // beyond the octal field: base-256
    Map map;
    EXPECT_FALSE(decode_old_sparse_slots(area, 4, &map));
    EXPECT_TRUE(same(map, {{0, 512}, {8589934592, 1024}}));

    put_slot(area + 48, 9000000000, 1);
    put_slot(area + 72, 9000000001, 0);
    map.clear();
    EXPECT_TRUE(decode_old_sparse_slots(area, 4, &map));  // all four used: more may follow
    EXPECT_EQ(map.size(), 4u);
}

SparseMapText::Status feed_in_pieces(SparseMapText* text, const std::string& bytes,
                                     std::size_t piece) {
    SparseMapText::Status status = SparseMapText::Status::more;
    for (std::size_t i = 0; i < bytes.size() && status == SparseMapText::Status::more; i += piece) {
        status = text->feed(bytes.data() + i, std::min(piece, bytes.size() - i));
    }
    return status;
}

TEST(SparseMapText, ReadsAcrossPieces) {
    const std::string text = "3\n98304\n4096\n696320\n4096\n1048576\n0\n" + std::string(100, '\0');
    for (std::size_t piece : {1u, 2u, 7u, 512u}) {
        SparseMapText map;
        EXPECT_EQ(feed_in_pieces(&map, text, piece), SparseMapText::Status::done) << piece;
        EXPECT_TRUE(same(map.map(), {{98304, 4096}, {696320, 4096}, {1048576, 0}})) << piece;
    }
    SparseMapText empty;
    EXPECT_EQ(empty.feed("0\n", 2), SparseMapText::Status::done);
    EXPECT_TRUE(empty.map().empty());
}

TEST(SparseMapText, MoreUntilTheLastLineEnd) {
    SparseMapText map;
    EXPECT_EQ(map.feed("1\n5\n6", 5), SparseMapText::Status::more);
    EXPECT_EQ(map.feed("\n", 1), SparseMapText::Status::done);
}

TEST(SparseMapText, RefusesDamage) {
    for (const char* bad : {"\n", "x\n", "1\n5\n\n", "1\n-5\n", "2 \n", "1\n5\n6 \n",
                            "99999999999999999999\n", "1000000000\n"}) {
        SparseMapText map;
        EXPECT_EQ(feed_in_pieces(&map, bad, 512), SparseMapText::Status::damaged) << bad;
    }
}

}  // namespace

namespace {

TEST(SparseMapText, WrittenAsItIsReadBack) {
    const Map map = {{0, 4096}, {49999872, 4096}, {104857600, 0}};
    const std::string text = sparse_map_text(map);
    EXPECT_EQ(text.size() % BLOCK_SIZE, 0u);
    EXPECT_EQ(text.substr(0, 35), std::string("3\n0\n4096\n49999872\n4096\n104857600\n0\n"));
    SparseMapText reader;
    EXPECT_EQ(reader.feed(text.data(), text.size()), SparseMapText::Status::done);
    EXPECT_TRUE(same(reader.map(), map));
    EXPECT_EQ(sparse_map_list(map), "0,4096,49999872,4096,104857600,0");
    EXPECT_EQ(sparse_map_list({}), "");
}

TEST(SparseStandInName, BesideTheFile) {
    EXPECT_EQ(sparse_stand_in_name("img"), "GNUSparseFile.0/img");
    EXPECT_EQ(sparse_stand_in_name("var/lib/img"), "var/lib/GNUSparseFile.0/img");
}

}  // namespace
