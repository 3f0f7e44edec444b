// Style rules, coefficients, makeup, mix and detector-path settings, checked against the
// plain coefficient law.
#include "KernelTestUtil.h"
#include "Oracle.h"
#include "dsp/KernelImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace corvane::compressor {
namespace {

using test::makeKernel;
using test::Settings;

// Prepares kernels with chosen settings and compares the coefficients, gains and detector settings
// they derive with the plain law in the oracle or with hand-worked numbers. The derived values are
// read through internals(), mostly straight after makeKernel, so these checks need no audio. The
// glide and filter tests also run audio, because a value given to setParameter waits there until
// the kernel takes it over. The last test feeds two kernels the same changes and audio and expects
// identical results from partial and full recomputation.
float coef48(float ms)
{
    return oracle::coef(ms, 48000.0f);
}

TEST(ControlLaw, StyleRulesForTimesRatioKneeAndRelease)
{
    // Settings a row leaves out keep their defaults, which Clean passes through unchanged. The
    // other rows show the style's rule on top: Punch turns a 10 ms attack into 10 / 4 = 2.5 ms,
    // and Vocal turns a knee of 66 into 66 + 12 = 78, capped at 72.
    struct Row {
        const char* what;
        Settings settings;
        float attackMs, releaseMs, levelMs, ratio, knee;
        int mode, autoRelease;
    } rows[] = {
        {"Clean", {{kStyleId, 0}}, 10, 100, 10, 2, 6, kDetectRms, 0},
        {"Clean auto release on", {{kStyleId, 0}, {kAutoReleaseId, 1}}, 10, 100, 10, 2, 6, kDetectRms, 1},
        {"Classic", {{kStyleId, 1}}, 10, 100, 10, 2, 6, kDetectFeedback, 0},
        {"Punch quarters attack", {{kStyleId, 2}}, 2.5f, 100, 10, 2, 6, kDetectPeak, 0},
        {"Punch floors attack at 0.01", {{kStyleId, 2}, {kAttackId, 0.005f}}, 0.01f, 100, 10, 2, 6, kDetectPeak, 0},
        {"Vocal knee + 12, forced auto", {{kStyleId, 3}, {kKneeId, 30}}, 10, 100, 5, 2, 42, kDetectRms, 1},
        {"Vocal knee capped", {{kStyleId, 3}, {kKneeId, 66}, {kRatioId, 4}}, 10, 100, 5, 4, 72, kDetectRms, 1},
        {"Mastering knee floor", {{kStyleId, 4}, {kKneeId, 2}}, 10, 100, 3, 2, 6, kDetectRms, 1},
        {"Bus doubles attack", {{kStyleId, 5}, {kKneeId, 9}}, 20, 100, 10, 2, 9, kDetectFeedback, 1},
        {"Opto knee floor", {{kStyleId, 6}, {kKneeId, 3}}, 20, 100, 20, 2, 12, kDetectRms, 0},
        {"Pump ratio floor, half release", {{kStyleId, 7}}, 2.5f, 50, 10, 4, 6, kDetectPeak, 0},
        {"Pump keeps a higher ratio", {{kStyleId, 7}, {kRatioId, 8}}, 2.5f, 50, 10, 8, 6, kDetectPeak, 0},
        {"Style 7.49 is Pump", {{kStyleId, 7.49f}}, 2.5f, 50, 10, 4, 6, kDetectPeak, 0},
    };
    for (const Row& r : rows) {
        auto k = makeKernel(r.settings);
        const Kernel::Impl& impl = k->internals();
        // Both detectors get their own copy of the controls, and a style rule has to reach both
        // copies.
        for (const KestleCompressorControls* c : {&impl.controlsA, &impl.controlsB}) {
            EXPECT_FLOAT_EQ(c->attackCoef, coef48(r.attackMs)) << r.what;
            // Opto scales its release by the reduction of the moment, so a fixed time per row
            // would not hold for it; the detector tests cover that law.
            if (impl.style != kStyleOpto) {
                EXPECT_FLOAT_EQ(c->releaseCoef, coef48(r.releaseMs)) << r.what;
                // The two ends of the program-dependent release are derived even where auto
                // release is off: 100 ms gives 25 ms and 300 ms.
                EXPECT_FLOAT_EQ(c->fastReleaseCoef, coef48(r.releaseMs / 4)) << r.what;
                EXPECT_FLOAT_EQ(c->slowReleaseCoef, coef48(3 * r.releaseMs)) << r.what;
            }
            EXPECT_FLOAT_EQ(c->levelCoef, coef48(r.levelMs)) << r.what;
            EXPECT_EQ(c->ratio, r.ratio) << r.what;
            EXPECT_EQ(c->kneeDb, r.knee) << r.what;
            EXPECT_EQ(c->detectorMode, r.mode) << r.what;
            EXPECT_EQ(c->autoRelease, r.autoRelease) << r.what;
        }
        // The panel's curve function gives the same ratio and knee.
        float ratio = 0, knee = 0;
        // The inputs are the ratio and knee as the user set them, before any style rule, and the
        // style already rounded. Passing the values from controlsA would apply the rule twice, and
        // Vocal's knee would grow by 12 again.
        ZRCompressorStyleCurve(impl.style, &ratio, &knee, impl.current[kRatioId], impl.current[kKneeId]);
        EXPECT_EQ(ratio, impl.controlsA.ratio) << r.what;
        EXPECT_EQ(knee, impl.controlsA.kneeDb) << r.what;
    }
    // Pins the law itself to a number: 0.01 ms is 0.48 samples, and 1 - exp(-1 / 0.48) is about
    // 0.8755.
    EXPECT_NEAR(coef48(0.01f), 0.875f, 0.001f);
}

TEST(ControlLaw, AutoGainMakeupMatchesTheCurveAtZeroDbfs)
{
    // The makeup is the reduction the curve gives at 0 dBFS with its sign turned. A threshold of
    // -20 at 4:1 gives 20 * (1 - 1/4) = 15 dB, and a range of 6 cuts that to 6. Ratio 100 counts
    // as infinite, hence the full 30 dB and not 29.7.
    struct Row {
        float threshold, ratio, knee, range, makeupDb;
    } rows[] = {
        {-20, 4, 0, 60, 15},
        {-20, 4, 0, 6, 6},
        {0, 4, 0, 60, 0},
        {-30, 100, 0, 60, 30},
        {-10, 2, 40, 60, 0.5f * 30 * 30 / 80},  // inside the knee: (x + k/2)^2 / 2k
    };
    for (const Row& r : rows) {
        // The manual makeup of -24 matches no expected value, so it would show up if it were used
        // or added while auto gain is on.
        auto k = makeKernel({{kAutoGainId, 1}, {kThresholdId, r.threshold}, {kRatioId, r.ratio},
                             {kKneeId, r.knee}, {kRangeId, r.range}, {kMakeupId, -24}});
        EXPECT_NEAR(test::db(k->internals().gainTarget[kGainMakeup]), r.makeupDb, 1e-4f) << r.threshold;
    }
    // With auto gain left at its default, the threshold of -20 must not add to the manual makeup.
    auto manual = makeKernel({{kMakeupId, 7.5f}, {kThresholdId, -20}});
    EXPECT_NEAR(test::db(manual->internals().gainTarget[kGainMakeup]), 7.5f, 1e-4f);
}

TEST(ControlLaw, MixDryAndDetectorSettings)
{
    // Up to 100 the mix crossfades wet against dry; above 100 the wet gain stays at 1 and the
    // excess becomes boost, so 150 gives 1.5. The last two rows enclose the point near -60 dB
    // where the separate dry gain drops to exact zero.
    struct Row {
        Settings settings;
        float wet, dryMix, boost, dry;
    } rows[] = {
        {{{kMixId, 150}}, 1, 0, 1.5f, 0},
        {{{kMixId, 50}}, 0.5f, 0.5f, 1, 0},
        {{{kMixId, 200}, {kDryGainId, 0}}, 1, 0, 2, 1},
        {{{kDryGainId, -59.995f}}, 1, 0, 1, 0},
        {{{kDryGainId, -59.98f}}, 1, 0, 1, 0.00100231f},
    };
    for (const Row& r : rows) {
        auto k = makeKernel(r.settings);
        const float* g = k->internals().gainCurrent;  // snapped by prepare
        EXPECT_FLOAT_EQ(g[kGainWet], r.wet);
        EXPECT_FLOAT_EQ(g[kGainDryMix], r.dryMix);
        EXPECT_FLOAT_EQ(g[kGainBoost], r.boost);
        EXPECT_NEAR(g[kGainDry], r.dry, 1e-6f);
    }
    // Units change on the way in: 500 ms * 48 samples per ms is 24000, 40 percent is 0.4, and the
    // detection choice 2.4 is rounded to a whole mode.
    auto k = makeKernel({{kHoldId, 500}, {kDetectionId, 2.4f}, {kStereoLinkId, 40}, {kLookaheadId, 0}});
    const Kernel::Impl& impl = k->internals();
    EXPECT_EQ(impl.controlsA.holdSamples, 24000);
    EXPECT_EQ(impl.detection, kDetectionSide);
    EXPECT_FLOAT_EQ(impl.stereoLink, 0.4f);
    EXPECT_EQ(impl.lookahead, 0);
}

TEST(ControlLaw, GainChangesGlideWhileTimesSwitchAtTheBoundary)
{
    auto k = makeKernel({});
    Kernel::Impl& impl = k->internals();
    k->setParameter(kOutputGainId, -12.0f);
    k->setParameter(kAttackId, 1.0f);
    test::run(*k, test::Stereo(32));
    EXPECT_FLOAT_EQ(impl.controlsA.attackCoef, coef48(1.0f));
    // A 5 ms time constant is 240 samples, so after 32 of them the gain is about 0.251 + 0.749 *
    // exp(-32 / 240) = 0.907. A gain that jumped would already read 0.251.
    EXPECT_GT(impl.gainCurrent[kGainOutput], 0.9f);  // 32 samples into a 5 ms glide
    test::run(*k, test::Stereo(48000));
    // The float recursion settles a few ulps short of its target.
    EXPECT_NEAR(impl.gainCurrent[kGainOutput], impl.gainTarget[kGainOutput], 1e-4f * impl.gainTarget[kGainOutput]);
}

TEST(ControlLaw, SwitchingAFilterOnClearsItsStates)
{
    auto k = makeKernel({{kDetectorHighPassId, 1}});
    Kernel::Impl& impl = k->internals();
    test::run(*k, test::noise(1024, 0.5f));
    k->setParameter(kDetectorHighPassId, 0);
    test::run(*k, test::Stereo(32));
    EXPECT_NE(impl.highPass[0].z1, 0.0);  // kept while off
    k->setParameter(kDetectorHighPassId, 1);
    // The two control steps are called directly, in this order, so the states are seen as
    // switching on leaves them, before a sample runs through the filter.
    impl.updateParameters(0);
    impl.computeControls(false);
    EXPECT_EQ(impl.highPass[0].z1, 0.0);
    EXPECT_EQ(impl.highPass[1].z2, 0.0);
}

// Recomputing only what the changed parameters feed gives what a full recomputation gives:
// one kernel as it runs, one whose controls are invalidated before every control block,
// over changes of every parameter in turn (and of pairs), Opto's per-block release
// included. Compared exactly.
TEST(ControlLaw, ChangedParametersRecomputeWhatAFullRecomputationGives)
{
    std::mt19937 rng(5);
    const test::Stereo in = test::noise(32 * 600, 0.7f, 9);
    for (int style : {kStyleClean, kStyleOpto, kStyleVocal, kStylePump}) {
        auto lean = makeKernel({{kStyleId, static_cast<float>(style)}, {kThresholdId, -30}});
        auto full = makeKernel({{kStyleId, static_cast<float>(style)}, {kThresholdId, -30}});
        Kernel::Impl& l = lean->internals();
        Kernel::Impl& f = full->internals();
        test::Stereo outL(32), outF(32);
        for (int block = 0; block < 600; ++block) {
            for (int k = block % 3 == 2 ? 2 : 1; k > 0; --k) {
                // The row advances once in two blocks, and every third block changes two
                // neighbouring rows: block 8 sets rows 6 and 5, block 9 sets row 5 again. This
                // reaches dependencies that a single change would miss.
                const ZRCompressorParamInfo& r = *ZRCompressorParamInfoAt(static_cast<unsigned>(block / 2 + k) % kParamRowCount);
                if (r.address == kStyleId && block % 50 != 0)
                    continue;  // keep the style most of the time
                // The value is drawn once and given to both kernels; separate draws would make
                // them differ for no fault of the recomputation.
                const float v = r.stepCount > 0 ? r.minValue + static_cast<float>(rng() % static_cast<unsigned>(r.stepCount))
                                                : std::uniform_real_distribution<float>(r.minValue, r.maxValue)(rng);
                lean->setParameter(r.address, v);
                full->setParameter(r.address, v);
            }
            // Calls are 32 frames long, one control block, so clearing the flag before each call
            // forces a full recomputation for every block of this kernel.
            f.controlsValid = false;
            const float* ip[2] = {in.l.data() + 32 * block, in.r.data() + 32 * block};
            float* ol[2] = {outL.l.data(), outL.r.data()};
            float* of[2] = {outF.l.data(), outF.r.data()};
            lean->process(ip, ol, 2, 32);
            full->process(ip, of, 2, 32);
            // A byte comparison also tells 0 from -0, which == would not. It stops at the first
            // difference, since later blocks build on the same state.
            ASSERT_EQ(std::memcmp(&l.controlsA, &f.controlsA, sizeof l.controlsA), 0) << style << " block " << block;
            ASSERT_EQ(std::memcmp(&l.controlsB, &f.controlsB, sizeof l.controlsB), 0) << style << " block " << block;
            ASSERT_EQ(std::memcmp(l.gainTarget, f.gainTarget, sizeof l.gainTarget), 0) << style << " block " << block;
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(l.highPass[c].a1, f.highPass[c].a1) << block;
                ASSERT_EQ(l.lowPass[c].b0, f.lowPass[c].b0) << block;
            }
            ASSERT_EQ(l.lookahead, f.lookahead);
            ASSERT_EQ(l.style, f.style);
            ASSERT_EQ(l.detection, f.detection);
            // Equal output also covers state that the field checks above do not look at, such as
            // the detectors' gains.
            for (int i = 0; i < 32; ++i)
                ASSERT_TRUE(outL.l[i] == outF.l[i] && outL.r[i] == outF.r[i]) << style << " block " << block << ", " << i;
        }
    }
}

}  // namespace
}  // namespace corvane::compressor
