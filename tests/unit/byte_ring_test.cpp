// The ring of the read-ahead: pieces are contiguous, never overlap, and the room comes back
// as they are freed, oldest first.
#include "write/byte_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {

struct RingCase {
    std::size_t capacity;
    std::vector<std::size_t> sizes;  // taken in this order, freed oldest first when none fits
};

class ByteRingTest : public testing::TestWithParam<RingCase> {};

TEST_P(ByteRingTest, PiecesStayIntactUntilFreed) {
    const RingCase& c = GetParam();
    ByteRing ring(c.capacity);
    std::deque<std::pair<char*, std::size_t>> held;
    std::size_t held_bytes = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const std::size_t size = c.sizes[i];
        while (!ring.fits(size)) {
            ASSERT_FALSE(held.empty()) << "an empty ring takes any piece up to its capacity";
            // Each piece still holds what was put in it: no later piece overlapped it.
            const auto [piece, count] = held.front();
            const std::vector<char> expected(count,
                                             static_cast<char>('a' + (i - held.size()) % 26));
            EXPECT_EQ(std::memcmp(piece, expected.data(), count), 0);
            ring.free_oldest(count);
            held_bytes -= count;
            held.pop_front();
        }
        char* piece = ring.take(size);
        std::memset(piece, 'a' + static_cast<int>(i % 26), size);
        held.emplace_back(piece, size);
        held_bytes += size;
        EXPECT_GE(ring.used(), held_bytes);
        EXPECT_LE(ring.used(), c.capacity);
    }
    while (!held.empty()) {
        ring.free_oldest(held.front().second);
        held.pop_front();
    }
    EXPECT_EQ(ring.used(), 0u);
    EXPECT_TRUE(ring.fits(c.capacity));
    EXPECT_FALSE(ring.fits(c.capacity + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ByteRingTest,
    testing::Values(RingCase{100, {100, 100, 1, 99, 1}},             // whole ring, exact fills
                    RingCase{100, {40, 40, 40, 40, 40, 40}},         // the end skipped
                    RingCase{100, {30, 70, 30, 70, 50, 50, 1, 99}},  // ends exactly at the end
                    RingCase{1000, {7, 300, 999, 1, 450, 450, 450, 3, 998, 2, 500, 500}},
                    RingCase{64, {1, 2, 3, 5, 8, 13, 21, 34, 55, 64, 63, 62, 61}}));

TEST(ByteRing, FitsTellsTheRoomBetweenTheEnds) {
    ByteRing ring(100);
    (void)ring.take(60);
    (void)ring.take(30);
    EXPECT_FALSE(ring.fits(11));  // 10 before the end, nothing before the oldest
    ring.free_oldest(60);
    EXPECT_TRUE(ring.fits(60));  // at the beginning, the 10 at the end skipped
    EXPECT_FALSE(ring.fits(61));
    (void)ring.take(60);
    EXPECT_EQ(ring.used(), 100u);
    EXPECT_FALSE(ring.fits(1));
    ring.free_oldest(30);
    EXPECT_EQ(ring.used(), 70u);  // the skipped end stays used until the piece after it goes
    EXPECT_TRUE(ring.fits(30));
    EXPECT_FALSE(ring.fits(31));
    ring.free_oldest(60);
    EXPECT_EQ(ring.used(), 0u);
}

}  // namespace
