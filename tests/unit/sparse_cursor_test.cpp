#include "format/sparse_cursor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Map = std::vector<SparseSegment>;
using Writes = std::vector<std::pair<int64_t, std::size_t>>;

// Feeds the stored data in deliveries of the given sizes; returns each write (where, how
// many), as a writer following the cursor makes them.
Writes walk(const Map& map, const std::vector<std::size_t>& deliveries) {
    SparseCursor cursor(map);
    Writes writes;
    for (std::size_t count : deliveries) {
        while (count > 0) {
            const SparseCursor::Stretch stretch = cursor.next(count);
            if (stretch.count == 0) break;
            writes.emplace_back(stretch.offset, stretch.count);
            cursor.advance(stretch.count);
            count -= stretch.count;
        }
    }
    return writes;
}

TEST(SparseCursor, PutsEachStoredByteInItsStretch) {
    const struct {
        Map map;
        std::vector<std::size_t> deliveries;
        Writes writes;
    } cases[] = {
        {{}, {}, {}},
        {{}, {10}, {}},                                          // nothing stored: all dropped
        {{{0, 10}}, {10}, {{0, 10}}},                            // no hole
        {{{100, 10}, {500, 20}}, {30}, {{100, 10}, {500, 20}}},  // one delivery, two stretches
        {{{100, 10}, {500, 20}},
         {4, 4, 22},  // deliveries across stretches
         {{100, 4}, {104, 4}, {108, 2}, {500, 20}}},
        {{{100, 10}, {110, 20}}, {15, 15}, {{100, 10}, {110, 5}, {115, 15}}},  // touching
        {{{0, 0}, {50, 5}, {60, 0}, {70, 5}}, {10}, {{50, 5}, {70, 5}}},       // empty ones
        {{{100, 10}}, {8, 8}, {{100, 8}, {108, 2}}},  // more data than the map: the rest dropped
        {{{100, 10}, {1000, 0}}, {10}, {{100, 10}}},  // an empty stretch at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(walk(c.map, c.deliveries), c.writes);
    }
}

TEST(SparseCursor, WithoutAMapTakesNothing) {
    SparseCursor cursor;
    EXPECT_EQ(cursor.next(100).count, 0u);
}

}  // namespace
