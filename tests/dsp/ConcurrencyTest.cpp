// process on one thread while another sets parameters, asks for the latency and drains the
// meters. Built and run under ThreadSanitizer (label "concurrency").
#include "dsp/Kernel.h"
#include "effect/ParamTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::compressor {
namespace {

// Calls alternate between 100 samples (32 + 32 + 32 + 4) and 1000 (31 x 32 + 8), long
// enough for the other thread's values to arrive mid-call: about 4.6 s of audio.
constexpr int kShortCall = 100;
constexpr int kLongCall = 1000;
constexpr int kCalls = 400;
// On a loaded machine the other thread may be off the CPU for whole calls; keep going
// (up to this many calls) until enough values were seen arriving.
constexpr int kMaxCalls = 40000;
constexpr int kMarkerEvery = 20;

TEST(KernelConcurrency, ValuesArriveAtBlockBoundariesAndNoPeakIsLost)
{
    Kernel k;
    k.setParameter(kOutputGainId, -6.0f);
    k.prepare(48000.0, 2, 512);
    k.readMeters();

    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    std::atomic<int> drains{0};
    std::vector<float> drainedPeaks;
    uint64_t drainedBlocks = 0;

    std::thread control([&] {
        unsigned step = 0;
        started.store(true);
        while (!done.load()) {
            ++step;
            // Listen flips every 16 steps and the thread yields in the middle of a run, so
            // even on one core, where the audio thread only runs at the yields, it sees
            // the value change.
            k.setParameter(kListenDetectorId, static_cast<float>((step / 16) & 1));
            k.setParameter(kThresholdId, -static_cast<float>(step % 40));
            k.setParameter(kRatioId, 1.0f + static_cast<float>(step % 7));
            k.setParameter(kStyleId, static_cast<float>(step % 8));
            k.setParameter(kStereoLinkId, static_cast<float>(step % 101));
            k.setParameter(kLookaheadId, static_cast<float>(step % 5));
            // From the target just handed in, whatever the audio thread has taken over.
            EXPECT_EQ(k.latencySamples(), 48 * static_cast<int>(step % 5));
            const MeterSnapshot s = k.readMeters();
            drainedPeaks.push_back(s.inPeak[0]);
            drainedBlocks += s.blocks;
            drains.fetch_add(1);
            if (step % 16 == 8)
                std::this_thread::yield();
        }
    });

    std::vector<float> inL(kLongCall), inR(kLongCall, 0.25f), outL(kLongCall), outR(kLongCall);
    std::vector<float> markers;
    int misplaced = 0;
    int transitions = 0;  // listen switched, within a call or from one call to the next
    bool listenBefore = false;
    while (!started.load())
        std::this_thread::yield();
    int call = 0;
    for (; call < kMaxCalls && (call < kCalls || transitions < 10); ++call) {
        const bool marker = call % kMarkerEvery == 0;
        const int frames = call % 2 ? kLongCall : kShortCall;
        for (int i = 0; i < frames; ++i)
            inL[i] = 0.5f;
        if (marker) {
            const float value = 1.0f + static_cast<float>(markers.size());
            inL[37] = value;
            markers.push_back(value);
        }
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        k.process(in, out, 2, frames);
        const int before = drains.load();  // the block is folded by now
        // Listen on passes the undelayed input through unchanged; off, the output is
        // 6 dB down. The state may only change where a control block starts.
        for (int i = 0; i < frames; ++i) {
            const bool listenNow = outL[i] == inL[i] && outR[i] == inR[i];
            if (call > 0 || i > 0) {
                transitions += listenBefore != listenNow ? 1 : 0;
                if (listenBefore != listenNow && i % 32 != 0)
                    ++misplaced;
            }
            listenBefore = listenNow;
        }
        if (marker) {
            // Let a whole drain run after this block, so the marker has a drain of its own.
            while (drains.load() < before + 2)
                std::this_thread::yield();
        }
    }
    done.store(true);
    control.join();
    const MeterSnapshot last = k.readMeters();
    drainedPeaks.push_back(last.inPeak[0]);
    drainedBlocks += last.blocks;

    EXPECT_EQ(misplaced, 0);
    EXPECT_GE(transitions, 10);  // the other thread's values did arrive
    EXPECT_EQ(drainedBlocks, static_cast<uint64_t>(call));
    for (float m : markers) {
        int seen = 0;
        for (float p : drainedPeaks)
            seen += p == m ? 1 : 0;
        EXPECT_EQ(seen, 1) << "marker " << m;
    }
}

}  // namespace
}  // namespace corvane::compressor
