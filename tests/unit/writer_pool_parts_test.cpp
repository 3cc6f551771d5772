// The parts of the extraction's writer pool on their own: the chunk store its data waits in
// and the count of the names still pending.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "extract/chunk_store.h"
#include "extract/pending_names.h"

namespace {

TEST(ChunkStore, AChunkIsFreeAgainWithItsLastReference) {
    ChunkStore store(16, 3);
    std::set<uint32_t> taken;
    for (int i = 0; i < 3; ++i)
        taken.insert(store.try_take());
    EXPECT_EQ(taken, (std::set<uint32_t>{0, 1, 2}));
    EXPECT_EQ(store.try_take(), ChunkStore::NONE);
    EXPECT_FALSE(store.any_free());
    store.add_ref(1);              // a piece of data in it
    EXPECT_FALSE(store.unref(1));  // the taker lets go; the piece still holds it
    EXPECT_EQ(store.try_take(), ChunkStore::NONE);
    EXPECT_TRUE(store.unref(1));
    EXPECT_TRUE(store.any_free());
    EXPECT_EQ(store.try_take(), 1u);
    // The chunks do not overlap.
    EXPECT_EQ(store.bytes(2) - store.bytes(0), 32);
}

TEST(ChunkStore, ChunksGivenBackByOtherThreadsAreEachTakenOnce) {
    constexpr std::size_t CHUNKS = 8;
    ChunkStore store(64, CHUNKS);
    std::atomic<uint32_t> handed[CHUNKS];
    for (auto& h : handed)
        h.store(0);
    std::atomic<int> in_use{0};
    std::vector<uint32_t> to_free;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> mailbox{ChunkStore::NONE};
    // One thread takes (the reader), another drops the last reference of what it is given.
    std::thread dropper([&] {
        while (!done.load() || mailbox.load() != ChunkStore::NONE) {
            const uint32_t chunk = mailbox.exchange(ChunkStore::NONE);
            if (chunk == ChunkStore::NONE) continue;
            handed[chunk].fetch_sub(1);
            in_use.fetch_sub(1);
            EXPECT_TRUE(store.unref(chunk));
        }
    });
    for (int round = 0; round < 20000; ++round) {
        const uint32_t chunk = store.try_take();
        if (chunk == ChunkStore::NONE) continue;
        ASSERT_LT(chunk, CHUNKS);
        ASSERT_EQ(handed[chunk].fetch_add(1), 0u) << "a chunk taken twice";
        in_use.fetch_add(1);
        uint32_t empty = ChunkStore::NONE;
        while (!mailbox.compare_exchange_weak(empty, chunk))
            empty = ChunkStore::NONE;
    }
    done.store(true);
    dropper.join();
    EXPECT_EQ(in_use.load(), 0);
    std::set<uint32_t> all;
    while (store.any_free())
        all.insert(store.try_take());
    EXPECT_EQ(all.size(), CHUNKS);
}

TEST(PendingNames, ClearOnlyWhenNoCountedNameMayBeIt) {
    const DirIdentity d1{1, 10};
    const DirIdentity d2{1, 11};
    const NameKey a = name_key("a");
    const NameKey b = name_key("b");
    const NameKey wild = name_key("a~1");
    const struct {
        const char* what;
        std::vector<std::pair<DirIdentity, NameKey>> counted;
        bool counted_known;
        DirIdentity dir;
        bool known;
        NameKey key;
        bool clear;
        bool key_clear;
    } cases[] = {
        {"nothing counted", {}, true, d1, true, a, true, true},
        {"nothing counted, directory unknown", {}, true, d1, false, a, true, true},
        {"the same name", {{d1, a}}, true, d1, true, a, false, false},
        {"the same key elsewhere", {{d2, a}}, true, d1, true, a, true, false},
        {"the directory asked unknown", {{d2, b}}, true, d1, false, a, false, true},
        {"a counted name that may be any", {{d2, wild}}, true, d1, true, b, false, false},
        {"a counted name in an unknown directory", {{d2, b}}, false, d1, true, a, false, false},
        {"the key asked may be any", {{d2, b}}, true, d1, true, wild, false, false},
    };
    for (const auto& c : cases) {
        PendingNames pending;
        for (const auto& [dir, key] : c.counted)
            pending.add(dir, c.counted_known, key);
        EXPECT_EQ(pending.clear(c.dir, c.known, c.key), c.clear) << c.what;
        EXPECT_EQ(pending.key_clear(c.key), c.key_clear) << c.what;
        for (const auto& [dir, key] : c.counted)
            pending.remove(dir, c.counted_known, key);
        EXPECT_TRUE(pending.clear(c.dir, c.known, c.key)) << c.what << " once removed";
        EXPECT_TRUE(pending.key_clear(c.key) || c.key.any) << c.what << " once removed";
    }
}

}  // namespace
