// SplitWork: every index runs exactly once, on both threads when there are two, and
// Run returns only when all have run.
#include "particles/SplitWork.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pyrelume {
namespace {

struct Tally {
    std::vector<int> runs;                 // how often each index ran
    std::vector<std::thread::id> threadOf; // which thread ran it
};

void Count(void* context, int index) {
    auto* tally = static_cast<Tally*>(context);
    ++tally->runs[static_cast<std::size_t>(index)];
    tally->threadOf[static_cast<std::size_t>(index)] = std::this_thread::get_id();
}

TEST(SplitWorkTest, EveryIndexRunsOnceWhateverTheSplit) {
    for (const int threads : {1, 2}) {
        SplitWork work(threads);
        EXPECT_EQ(work.Threads(), threads);
        for (const int n : {0, 1, 2, 3, 100, 1001}) {
            // Many loops in a row: the helper must pick up each new one, never an old.
            for (int round = 0; round < 20; ++round) {
                Tally tally{std::vector<int>(static_cast<std::size_t>(n), 0),
                            std::vector<std::thread::id>(static_cast<std::size_t>(n))};
                work.Run(n, &Count, &tally);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(tally.runs[static_cast<std::size_t>(i)], 1)
                        << threads << " threads, n " << n << ", index " << i;
                if (threads == 2 && n >= 2) {
                    // The helper takes the odd indices: both threads always work.
                    EXPECT_EQ(tally.threadOf[0], std::this_thread::get_id());
                    EXPECT_NE(tally.threadOf[1], std::this_thread::get_id());
                }
            }
        }
    }
}

TEST(SplitWorkTest, AHelperThatNeverWorkedEndsWithItsOwner) {
    SplitWork work(2);
    EXPECT_EQ(work.Threads(), 2);
}

} // namespace
} // namespace pyrelume
