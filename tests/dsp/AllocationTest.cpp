// No heap allocation inside process after prepare, across styles, modes and options,
// counted by tests/support/CountAllocations.h.
#include "KernelTestUtil.h"
#include "tests/support/CountAllocations.h"

#include <gtest/gtest.h>

using corvane::testsupport::gAllocations;
using corvane::testsupport::gCounting;

namespace corvane::compressor {
namespace {

// Runs process for 8 styles, 5 detection modes and 3 option sets, six calls each (1 or 2 channels
// at three block lengths), 720 calls in all, and sums what the global counter saw while armed. A
// deliberate allocation at the end keeps a dead counter from passing as a zero sum.
TEST(KernelAllocation, ProcessAllocatesNothingAfterPrepare)
{
    const test::Settings variants[] = {
        {{kLookaheadId, 20}, {kHoldId, 100}},
        {{kDetectorHighPassId, 1}, {kDetectorLowPassId, 1}, {kListenDetectorId, 1}},
        {{kMixId, 200}, {kDryGainId, 0}, {kAutoGainId, 1}, {kAutoReleaseId, 1}},
    };
    const test::Stereo in = test::noise(4096, 0.9f, 5);
    test::Stereo out(4096);
    // The longest call below, 1024 samples, just reaches the block size prepared here.
    auto k = test::makeKernel({{kThresholdId, -30}}, 48000.0, 1024);
    // The allocation counter is armed only around process; parameters change between calls.
    long total = 0;
    for (int style = 0; style < 8; ++style) {
        for (int detection = 0; detection < 5; ++detection) {
            for (const test::Settings& v : variants) {
                for (auto [a, value] : v)
                    k->setParameter(a, value);
                k->setParameter(kStyleId, static_cast<float>(style));
                k->setParameter(kDetectionId, static_cast<float>(detection));
                // Bypass is on where the sum is 0, 4 or 8, as for style 3 with detection 1.
                k->setBypass((style + detection) % 4 == 0);
                for (int channels : {1, 2}) {
                    for (int block : {1, 100, 1024}) {
                        const float* ip[2] = {in.l.data(), in.r.data()};
                        float* op[2] = {out.l.data(), out.r.data()};
                        gCounting.store(true);
                        k->process(ip, op, channels, block);
                        gCounting.store(false);
                    }
                }
                // Reading and clearing in one step adds each option set's count once and leaves
                // the probe below starting from zero.
                total += gAllocations.exchange(0);
                for (auto [a, value] : v) {
                    (void)value;
                    // Without this, the first set's lookahead and hold would carry into the next;
                    // the -30 threshold is in no set, so it stays.
                    k->setParameter(a, ZRCompressorParamInfoForAddress(a)->defaultValue);
                }
            }
        }
    }
    EXPECT_EQ(total, 0);
    // The counter does see allocations.
    gCounting.store(true);
    auto* probe = new test::Stereo(16);
    gCounting.store(false);
    delete probe;
    EXPECT_GT(gAllocations.exchange(0), 0);
}

}  // namespace
}  // namespace corvane::compressor
