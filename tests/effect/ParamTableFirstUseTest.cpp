// Runs in its own binary so that nothing has touched the table before the threads start.
#include "effect/ParamTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What one thread observed. Threads only record here; the checks run on the main thread after the
// joins.
struct Seen {
    const ZRCompressorParamInfo* row22 = nullptr;
    const ZRCompressorParamInfo* address20 = nullptr;
    float styleMax = 0;
    float mixMax = 0;
    int32_t styleSteps = 0;
    bool allRowsComplete = false;
};

TEST(ParamTableFirstUse, ConcurrentFirstCallsSeeOneFullyBuiltTable)
{
    constexpr int kThreads = 16;
    // Sized before any thread starts, so slots never move and each thread writes only its own.
    std::vector<Seen> seen(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest is by reference
        // and outlives the joins below.
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            // Spinning until all 16 have arrived makes the first table calls overlap as closely as
            // possible.
            while (waiting.load() > 0) {
            }
            // Alternate the entry point that triggers construction.
            Seen& s = seen[static_cast<size_t>(t)];
            if (t % 2 == 0) {
                s.address20 = ZRCompressorParamInfoForAddress(20);
                s.row22 = ZRCompressorParamInfoAt(22);
            } else {
                s.row22 = ZRCompressorParamInfoAt(22);
                s.address20 = ZRCompressorParamInfoForAddress(20);
            }
            s.styleMax = ZRCompressorParamInfoForAddress(12)->maxValue;
            s.styleSteps = ZRCompressorParamInfoForAddress(12)->stepCount;
            s.mixMax = ZRCompressorParamInfoForAddress(6)->maxValue;
            bool complete = true;
            for (unsigned i = 0; i < 23; ++i) {
                const ZRCompressorParamInfo* row = ZRCompressorParamInfoAt(i);
                // The null tests come first, so short-circuiting protects the reads after them.
                // The last term checks that index and address lookups meet at the same row.
                complete = complete && row && row->name && row->dawIdentifier &&
                           ZRCompressorParamInfoForAddress(row->address) == row;
            }
            s.allRowsComplete = complete;
        });
    }
    for (std::thread& th : threads)
        th.join();

    for (const Seen& s : seen) {
        // Equal pointers show that all threads got one table, not equal copies.
        EXPECT_EQ(s.row22, seen[0].row22);
        EXPECT_EQ(s.address20, seen[0].address20);
        // Stops the test here, since the next line dereferences the pointer.
        ASSERT_NE(s.row22, nullptr);
        EXPECT_EQ(s.row22->address, 26u);
        EXPECT_EQ(s.address20, ZRCompressorParamInfoAt(16));
        EXPECT_EQ(s.styleMax, 7.0f);
        EXPECT_EQ(s.styleSteps, 8);
        EXPECT_EQ(s.mixMax, 200.0f);
        EXPECT_TRUE(s.allRowsComplete);
    }
}

}  // namespace
