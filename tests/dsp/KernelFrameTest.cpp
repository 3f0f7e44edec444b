// Parameter hand-over, control blocks, prepare, latency and bypass.
#include "KernelTestUtil.h"
#include "dsp/KernelImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace corvane::compressor {
namespace {

using test::makeKernel;

TEST(KernelFrame, SetParameterClampsReplacesNaNAndIgnoresUnknownAddresses)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        unsigned address;
        float value;
        float returned;
        bool stored;
    } rows[] = {
        {kLookaheadId, 30.0f, 20.0f, true},
        {kThresholdId, nan, 0.0f, true},
        {kRatioId, 0.5f, 1.0f, true},
        {kMixId, 250.0f, 200.0f, true},
        {kStyleId, 9.0f, 7.0f, true},
        {16, 1.0f, 1.0f, false},
        {19, 1.0f, 1.0f, false},
        {27, 1.0f, 1.0f, false},
        {1000, 3.0f, 3.0f, false},
    };
    for (const Row& r : rows) {
        Kernel k;
        Kernel::Impl& impl = k.internals();
        impl.dirty.store(0);
        const float before = r.address < kAddressCount ? impl.target[r.address].load() : 0.0f;
        EXPECT_EQ(k.setParameter(r.address, r.value), r.returned) << r.address;
        if (r.stored) {
            EXPECT_EQ(impl.target[r.address].load(), r.returned);
            EXPECT_EQ(impl.dirty.load(), 1u << r.address);
        } else {
            EXPECT_EQ(impl.dirty.load(), 0u) << r.address;
            if (r.address < kAddressCount) {
                EXPECT_EQ(impl.target[r.address].load(), before);
            }
        }
    }
}

TEST(KernelFrame, DelayLengthAndLatencyFollowRateAndLookaheadTarget)
{
    struct Row {
        double rate;
        int maxBlock;
        float lookaheadMs;
        double preparedRate;
        int length;
        int latency;
    } rows[] = {
        {48000.0, 512, 30.0f, 48000.0, 512 + 960 + 1, 960},
        {44100.0, 512, 20.0f, 44100.0, 1395, 882},
        {0.0, 512, 20.0f, 44100.0, 1395, 882},
        {-5.0, 0, 10.0f, 44100.0, 1 + 882 + 1, 441},
        {96000.0, 64, 0.0f, 96000.0, 64 + 1920 + 1, 0},
        // A host's absurd maximum block is capped instead of overflowing.
        {48000.0, 0x7FFFFFFF, 20.0f, 48000.0, Kernel::Impl::kMaxDelayLength, 960},
    };
    for (const Row& r : rows) {
        Kernel k;
        k.prepare(r.rate, 2, r.maxBlock);
        EXPECT_EQ(k.sampleRate(), r.preparedRate);
        EXPECT_EQ(k.internals().delayLength, r.length);
        k.setParameter(kLookaheadId, r.lookaheadMs);
        // Answered from the target at once, before the audio thread takes it over.
        EXPECT_EQ(k.latencySamples(), r.latency) << r.rate;
        EXPECT_EQ(k.internals().lookahead, 0);
    }
}

// Bypassed audio is the lookahead delay only, so a ramp signal shows the lookahead in use
// at every sample: out[i] = i - lookahead.
struct DelayProbe {
    std::unique_ptr<Kernel> k = makeKernel({}, 48000.0, 512);
    double next = 0.0;
    DelayProbe() { k->setBypass(true); }
    std::vector<int> call(int n)
    {
        std::vector<float> in(n), out(n);
        for (int i = 0; i < n; ++i)
            in[i] = static_cast<float>(next + i);
        const float* ip[1] = {in.data()};
        float* op[1] = {out.data()};
        k->process(ip, op, 1, n);
        std::vector<int> la(n);
        for (int i = 0; i < n; ++i)
            la[i] = static_cast<int>(in[i] - out[i]);
        next += n;
        return la;
    }
};

TEST(KernelFrame, HundredSamplesRunAsControlBlocksOf32_32_32_4)
{
    DelayProbe p;
    p.call(512);
    // 100 samples of lookahead, ramped over the 100 samples of the next call.
    p.k->rampParameter(kLookaheadId, 100.0f / 48.0f, 100);
    const std::vector<int> la = p.call(100);
    for (int i = 0; i < 100; ++i) {
        const int expected = i < 32 ? 32 : i < 64 ? 64 : i < 96 ? 96 : 100;
        ASSERT_EQ(la[i], expected) << "sample " << i;
    }
}

TEST(KernelFrame, ValueSetBetweenCallsActsAtTheNextCall)
{
    DelayProbe p;
    p.call(512);
    p.k->setParameter(kLookaheadId, 1.0f);  // 48 samples
    const std::vector<int> la = p.call(40);
    for (int v : la)
        EXPECT_EQ(v, 48);
}

TEST(KernelFrame, RampReachesTargetIn15BlocksAndASetValueEndsIt)
{
    auto k = makeKernel({});
    Kernel::Impl& impl = k->internals();
    k->rampParameter(kThresholdId, -20.0f, 480);
    test::Stereo in(32);
    for (int block = 1; block <= 15; ++block) {
        test::run(*k, in, 2, 32);
        if (block < 15) {
            EXPECT_NEAR(impl.current[kThresholdId], -20.0f * block * 32 / 480, 1e-4f);
        }
    }
    EXPECT_EQ(impl.current[kThresholdId], -20.0f);
    EXPECT_EQ(impl.rampRemaining[kThresholdId], 0);

    k->rampParameter(kThresholdId, -40.0f, 4800);
    test::run(*k, in, 2, 32);
    k->setParameter(kThresholdId, -10.0f);
    test::run(*k, in, 2, 32);
    EXPECT_EQ(impl.current[kThresholdId], -10.0f);
    test::run(*k, in, 2, 32);
    EXPECT_EQ(impl.current[kThresholdId], -10.0f);
}

TEST(KernelFrame, BypassIsTheInputDelayedByTheLookaheadNaNIncludedAndUnmetered)
{
    auto k = makeKernel({{kLookaheadId, 5.0f}, {kThresholdId, -40.0f}, {kRatioId, 10.0f}});
    test::Stereo in = test::noise(4096, 0.8f, 7);
    in.l[1000] = std::numeric_limits<float>::quiet_NaN();
    k->readMeters();
    k->setBypass(true);
    const test::Stereo out = test::run(*k, in, 2, 300);
    for (size_t i = 0; i < in.size(); ++i) {
        const float l = i >= 240 ? in.l[i - 240] : 0.0f;
        const float r = i >= 240 ? in.r[i - 240] : 0.0f;
        if (i == 1240) {
            EXPECT_TRUE(std::isnan(out.l[i]));
        } else {
            ASSERT_EQ(out.l[i], l) << i;
        }
        ASSERT_EQ(out.r[i], r) << i;
    }
    EXPECT_EQ(k->readMeters().blocks, 0u);

    // Off again: compression is back from the first sample of the next call, no fade.
    k->setBypass(false);
    test::Stereo loud(512, 0.9f, 0.9f);
    const test::Stereo after = test::run(*k, loud, 2, 512);
    EXPECT_LT(after.l[511], 0.9f * 0.5f);
    EXPECT_GT(k->readMeters().blocks, 0u);
}

TEST(KernelFrame, ResetClearsSignalStateButKeepsParameters)
{
    auto k = makeKernel({{kThresholdId, -30.0f}, {kLookaheadId, 2.0f}});
    test::run(*k, test::noise(4800, 0.9f));
    Kernel::Impl& impl = k->internals();
    EXPECT_LT(impl.detectorA.gainDb, -1.0f);
    k->reset();
    EXPECT_EQ(impl.detectorA.gainDb, 0.0f);
    EXPECT_EQ(impl.detectorA.meanSquare, 0.0f);
    EXPECT_EQ(impl.writeIndex, 0);
    for (float v : impl.delay[0])
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(impl.current[kThresholdId], -30.0f);
    EXPECT_EQ(impl.lookahead, 96);
}

TEST(KernelFrame, EmptyAndMalformedCallsTouchNothing)
{
    auto k = makeKernel({});
    k->process(nullptr, nullptr, 2, 0);  // hosts flush parameters this way
    EXPECT_EQ(k->readMeters().blocks, 1u);
    float buf[8] = {};
    float* outs[2] = {buf, nullptr};
    const float* ins[2] = {buf, nullptr};
    k->process(ins, outs, 2, 8);
    k->process(nullptr, outs, 1, 8);
    EXPECT_EQ(k->readMeters().blocks, 0u);
}

#if defined(__SSE__) || defined(__x86_64__)
// Inside process, subnormal values read and compute as 0; the caller's modes are back as
// they were afterwards, whichever it had (its exception flags are not modes: where the
// caller already flushes, nothing is written, and flags raised inside stay raised).
// Subnormal-only input then leaves silence.
TEST(KernelFrame, ProcessFlushesSubnormalsAndRestoresTheCallersModes)
{
    const unsigned original = _mm_getcsr();
    const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    for (unsigned callerModes : {0x0000u, 0x8040u, 0x6000u /* rounding towards zero */}) {
        auto k = makeKernel({{kMixId, 50}, {kDryGainId, 0}});
        _mm_setcsr((original & ~0xE040u) | callerModes);
        const unsigned before = _mm_getcsr();
        const test::Stereo out = test::run(*k, test::Stereo(600, tiny, -tiny));
        const unsigned after = _mm_getcsr();
        _mm_setcsr(original);
        constexpr unsigned kFlags = 0x3Fu;
        EXPECT_EQ(after & ~kFlags, before & ~kFlags) << callerModes;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(out.l[i] == 0.0f && out.r[i] == 0.0f) << callerModes << " at " << i;
    }
}
#endif

// Smoothed gains that glide to 0 end on 0 exactly, not on a subnormal fixed point of the
// recursion, also where the processor has no flush mode.
TEST(KernelFrame, GainsGlidingToZeroEndOnZero)
{
    auto k = makeKernel({{kMixId, 100}, {kDryGainId, 0}});
    test::run(*k, test::noise(4800, 0.5f));
    k->setParameter(kMixId, 0);
    k->setParameter(kDryGainId, -60);
    test::run(*k, test::Stereo(48000));
    const Kernel::Impl& impl = k->internals();
    EXPECT_EQ(impl.gainCurrent[kGainWet], 0.0f);
    EXPECT_EQ(impl.gainCurrent[kGainDry], 0.0f);
}

}  // namespace
}  // namespace corvane::compressor
