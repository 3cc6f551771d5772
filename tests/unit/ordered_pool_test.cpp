// The ordered pool: jobs come back in the order submitted whatever order they finish in,
// each run once, by a worker or by the caller where the pool says so.
#include "write/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t SLOTS = 8;

// Each slot holds the number of the job put there, and what running it gave.
struct Jobs {
    std::vector<uint64_t> number = std::vector<uint64_t>(SLOTS, 0);
    std::vector<uint64_t> result = std::vector<uint64_t>(SLOTS, 0);
    std::vector<std::size_t> runner = std::vector<std::size_t>(SLOTS, 0);
    std::vector<unsigned> delay_us = std::vector<unsigned>(SLOTS, 0);
    std::atomic<int> runs{0};

    OrderedPool::Run run() {
        return [this](std::size_t slot, std::size_t worker) {
            // Later jobs often finish first: their delay is drawn at random.
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us[slot]));
            result[slot] = number[slot] * 3 + 1;
            runner[slot] = worker;
            runs.fetch_add(1);
        };
    }
};

struct Case {
    int threads;
    std::size_t wake_after;
    OrderedPool::Unstarted unstarted;
};

class OrderedPoolTest : public testing::TestWithParam<Case> {};

TEST_P(OrderedPoolTest, JobsComeBackInOrderWhateverOrderTheyFinishIn) {
    const Case c = GetParam();
    Jobs jobs;
    OrderedPool pool(SLOTS, c.threads, c.wake_after, c.unstarted, jobs.run());
    EXPECT_EQ(pool.workers(), static_cast<std::size_t>(c.threads));
    std::mt19937 random(7);
    constexpr uint64_t TOTAL = 300;
    uint64_t next = 0;
    uint64_t expected = 0;
    while (expected < TOTAL) {
        // Submit while there is room (a random burst), then take back, waiting or not.
        const bool more = next < TOTAL && !pool.full() && random() % 3 != 0;
        if (more) {
            const std::size_t slot = pool.next_slot();
            jobs.number[slot] = next++;
            jobs.delay_us[slot] = static_cast<unsigned>(random() % 200);
            pool.submit();
            continue;
        }
        const bool wait = pool.full() || next == TOTAL || random() % 2 == 0;
        const std::size_t slot = pool.take_oldest(wait);
        if (slot == OrderedPool::NONE) {
            ASSERT_FALSE(wait && pool.in_flight() > 0);
            continue;
        }
        ASSERT_EQ(slot, pool.oldest_slot());
        EXPECT_EQ(jobs.number[slot], expected);
        EXPECT_EQ(jobs.result[slot], expected * 3 + 1);
        EXPECT_LE(jobs.runner[slot], pool.workers());
        if (pool.workers() == 0) {
            EXPECT_EQ(jobs.runner[slot], 0u);  // the caller's number
        }
        pool.release();
        ++expected;
    }
    EXPECT_EQ(pool.take_oldest(true), OrderedPool::NONE);
    EXPECT_EQ(jobs.runs.load(), static_cast<int>(TOTAL));
}

INSTANTIATE_TEST_SUITE_P(Policies, OrderedPoolTest,
                         testing::Values(Case{0, 1, OrderedPool::Unstarted::wait_for_a_worker},
                                         Case{0, 8, OrderedPool::Unstarted::run_by_caller},
                                         Case{1, 1, OrderedPool::Unstarted::wait_for_a_worker},
                                         Case{3, 1, OrderedPool::Unstarted::wait_for_a_worker},
                                         Case{3, 8, OrderedPool::Unstarted::wait_for_a_worker},
                                         Case{3, 8, OrderedPool::Unstarted::run_by_caller}));

TEST(OrderedPool, StopDropsJobsNotStarted) {
    Jobs jobs;
    {
        OrderedPool pool(SLOTS, 0, 1, OrderedPool::Unstarted::run_by_caller, jobs.run());
        for (std::size_t i = 0; i < SLOTS; ++i)
            pool.submit();
        EXPECT_TRUE(pool.full());
        pool.stop();
    }
    EXPECT_EQ(jobs.runs.load(), 0);
}

}  // namespace
