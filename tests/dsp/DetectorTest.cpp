// The gain computer: static curve, attack / hold / release timing, program-dependent and
// Opto release, non-finite input.
#include "KernelTestUtil.h"
#include "Oracle.h"
#include "dsp/KernelImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::compressor {
namespace {

// Checks the gain computer at three levels: the static curve alone, a detector stepped sample by
// sample with hand-made controls, and a whole kernel. The curve rows are shared by all three, so
// they are held to the same numbers. Controls start from peakControls, where the gain reaches its
// target in one step; the timing tests then replace single coefficients to make the steps visible.
// A detector carries its gain, hold counter and reduction age from call to call, so the cases that
// need a known start create a new one.
KestleCompressorControls peakControls(float thr, float ratio, float knee, float range)
{
    // Coefficient 1 makes every step land on its target.
    return KestleCompressorControls{1, 1, 1, 1, 1, thr, ratio, knee, range, kDetectPeak, 0, 0};
}

// Levels and gains are in dB, and gainDb is the gain applied, so compression is negative.
struct CurveRow {
    float thr, ratio, knee, range, inputDb, gainDb;
};

// Without a knee the gain is -(input - threshold) * (1 - 1/ratio): 20 dB over at 4:1 gives -15. A
// knee of 10 spans -25 to -15, and at the threshold itself it gives -0.75 * 5 * 5 / 20 = -0.9375.
const CurveRow kCurveRows[] = {
    {-20, 4, 0, 60, 0, -15},
    {-20, 4, 0, 60, -20, 0},
    {-20, 4, 0, 60, -40, 0},
    {-20, 4, 10, 60, -20, -0.9375f},
    {-20, 4, 10, 60, -25, 0},
    {-20, 4, 10, 60, -15, -3.75f},
    {-20, 4, 10, 60, -10, -7.5f},
    {-20, 100, 0, 60, -10, -10},  // infinity: limiting
    {-20, 1000, 0, 60, -10, -10},
    {-20, 4, 0, 6, 0, -6},  // range cap
    {-40, 2, 0, 60, 0, -20},
    {-10, 1, 0, 60, 0, 0},  // ratio 1 never compresses
};

TEST(Detector, StaticGainInPeakModeFollowsTheCurve)
{
    for (const CurveRow& r : kCurveRows) {
        KestleCompressorDetector d{};
        const KestleCompressorControls c = peakControls(r.thr, r.ratio, r.knee, r.range);
        const float x = std::pow(10.0f, r.inputDb / 20.0f);
        float g = 1;
        // Alternating the sign shows that peak mode follows the magnitude; a detector that used
        // the signed sample would return a different gain on every other step.
        for (int i = 0; i < 8; ++i)
            g = d.NextGain(i % 2 ? x : -x, 0, c);
        EXPECT_NEAR(test::db(g), r.gainDb, 0.001f) << r.thr << " " << r.ratio << " " << r.knee << " " << r.inputDb;
        EXPECT_NEAR(d.gainDb, oracle::curve(r.inputDb, r.thr, r.ratio, r.knee, r.range), 0.001f);
    }
}

// The static law the kernel and the panel share: its closed-form rows, the style rules,
// and a sweep against the plain formula.
TEST(Detector, StaticLawWithStyleRulesMatchesThePlainFormula)
{
    for (const CurveRow& r : kCurveRows)
        EXPECT_NEAR(StaticCurve::make(r.thr, r.ratio, r.knee, r.range).gainDb(r.inputDb), r.gainDb, 1e-4f) << r.inputDb;
    // The threshold is -20 for all rows. A knee of 12 starts at -26 and ends at -14; in its middle
    // the gain is -0.75 * 6 * 6 / 24 = -1.125 dB, and at its upper end it meets the straight line
    // at -0.75 * 6 = -4.5 dB.
    struct StyleRow {
        int style;
        float ratio, knee, inputDb, gainDb;
    } styles[] = {
        {kStyleClean, 4, 12, -26, 0},  // the knee's lower end
        {kStyleClean, 4, 12, -20, -0.75f * 36 / 24},
        {kStyleClean, 4, 12, -14, -0.75f * 6},
        {kStylePump, 2, 0, 0, -15},  // ratio at least 4
        {kStyleVocal, 4, 0, -20, -0.75f * 36 / 24},  // knee widened by 12
        {kStyleOpto, 4, 0, -26, 0},  // knee at least 12
        {kStyleMastering, 4, 0, -23, 0},  // knee at least 6
    };
    for (const StyleRow& r : styles)
        EXPECT_NEAR(StaticCurve::forStyle(r.style, -20, r.ratio, r.knee, 60).gainDb(r.inputDb), r.gainDb, 1e-4f) << r.style;
    EXPECT_EQ(styleCurve(kStyleVocal, 2, 65).kneeDb, 72.0f);
    for (int style = 0; style < kStyleCount; ++style) {
        for (float ratio : {1.0f, 1.5f, 4.0f, 20.0f, 100.0f}) {
            for (float knee : {0.0f, 3.0f, 18.0f}) {
                // The oracle knows no styles, so it is handed the ratio and knee after the style
                // rule. The sweep therefore checks the curve and that forStyle applies styleCurve;
                // the rules themselves rest on the rows above.
                const StyleCurve sc = styleCurve(style, ratio, knee);
                const StaticCurve c = StaticCurve::forStyle(style, -24, ratio, knee, 30);
                // Steps of 0.25 are exact in float, so the level does not drift over the sweep. At
                // the top, 44 dB over the threshold, the steeper ratios run into the range of 30.
                for (float level = -90; level <= 20; level += 0.25f)
                    ASSERT_NEAR(c.gainDb(level), oracle::curve(level, -24, sc.ratio, sc.kneeDb, 30), 2e-5f)
                        << style << " " << ratio << " " << knee << " " << level;
            }
        }
    }
    // A NaN level has to mean no reduction, or it would spread into the gain.
    EXPECT_EQ(StaticCurve::make(-20, 4, 6, 60).gainDb(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// The same rows through the whole kernel: Punch is peak-detecting with the fastest attack.
TEST(Detector, KernelSteadyStateGainMatchesTheCurve)
{
    for (const CurveRow& r : kCurveRows) {
        auto k = test::makeKernel({{kStyleId, kStylePunch}, {kAttackId, 0.005f}, {kThresholdId, r.thr},
                                   {kRatioId, r.ratio}, {kKneeId, r.knee}, {kRangeId, r.range}});
        // The input is constant, so output over input is the gain once it has settled, and reading
        // the last sample is enough. The right channel carries -x, hence the minus sign in its
        // check.
        const float x = std::pow(10.0f, r.inputDb / 20.0f);
        const test::Stereo out = test::run(*k, test::Stereo(2048, x, -x));
        EXPECT_NEAR(test::db(out.l.back() / x), r.gainDb, 0.001f) << r.thr << " " << r.inputDb;
        EXPECT_NEAR(test::db(-out.r.back() / x), r.gainDb, 0.001f);
    }
}

TEST(Detector, SilenceAndNonFiniteInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    KestleCompressorDetector d{};
    // With this threshold and ratio a full-scale peak already asks for the whole 60 dB, so a
    // wrongly handled sample shows clearly.
    const KestleCompressorControls c = peakControls(-60, 100, 0, 60);
    EXPECT_EQ(d.NextGain(0, 0, c), 1.0f);  // read as -180 dB
    EXPECT_EQ(d.NextGain(nan, nan, c), 1.0f);
    EXPECT_NEAR(test::db(d.NextGain(inf, 0, c)), -60.0f, 0.001f);  // capped by the range
    for (int mode : {kDetectRms, kDetectFeedback, kDetectPeak}) {
        KestleCompressorControls m = c;
        m.detectorMode = mode;
        // Half of the old level stays in the average, so a bad sample could live on in the state.
        // An infinite mean square followed by silence would compute infinity minus infinity, which
        // is NaN.
        m.levelCoef = 0.5f;
        KestleCompressorDetector e{};
        // One detector takes the whole sequence, because the harm of a non-finite sample would
        // appear in the ordinary ones after it.
        for (float x : {inf, 0.0f, nan, -inf, 1.0f, 0.0f}) {
            const float g = e.NextGain(x, x, m);
            EXPECT_FALSE(std::isnan(g));
            EXPECT_LE(g, 1.0f);
            EXPECT_GT(g, 0.0f);
            // This also fails on NaN, since comparisons with NaN are false.
            EXPECT_GE(e.meanSquare, 0.0f);
        }
    }
}

// Step responses: the reduction in dB follows 1 - (1 - coef)^n.
TEST(Detector, AttackReleaseAndHoldTimingFollowTheCoefficientLaw)
{
    struct Row {
        float attackMs, releaseMs;
        int hold;
    } rows[] = {{10, 100, 0}, {1, 50, 0}, {50, 1000, 0}, {10, 100, 1000}};
    const float fs = 48000;
    for (const Row& r : rows) {
        KestleCompressorControls c = peakControls(-40, 100, 0, 60);
        c.attackCoef = oracle::coef(r.attackMs, fs);
        c.releaseCoef = oracle::coef(r.releaseMs, fs);
        c.holdSamples = r.hold;
        KestleCompressorDetector d{};
        // One time constant in samples: 10 ms is 480. The gain should then have covered 1 - 1/e of
        // the way, about -25.3 of -40 dB.
        const int attackN = static_cast<int>(r.attackMs * 48);
        for (int i = 0; i < attackN; ++i)
            d.NextGain(1.0f, 0, c);  // target -40 dB
        EXPECT_NEAR(d.gainDb, -40.0f * (1 - std::pow(1 - c.attackCoef, attackN)), 0.01f);
        EXPECT_NEAR(d.gainDb, -40.0f * (1 - std::exp(-1.0f)), 0.2f);  // one time constant
        for (int i = 0; i < 48000; ++i)
            d.NextGain(1.0f, 0, c);
        // A small coefficient leaves the float recursion a few ulps above its target, so the
        // gain is still attacking (and reloading the hold) when the input stops.
        ASSERT_NEAR(d.gainDb, -40.0f, 0.01f);
        // Attacking samples reload the hold, so the full count must still be there when the input
        // stops.
        ASSERT_EQ(d.holdLeft, r.hold);
        const float held = d.gainDb;
        for (int i = 0; i < r.hold; ++i) {
            d.NextGain(0.0f, 0, c);
            // The comparison is exact because the hold must leave the gain untouched, not merely
            // release it slowly.
            ASSERT_EQ(d.gainDb, held) << "hold sample " << i;
        }
        const int releaseN = static_cast<int>(r.releaseMs * 48);
        for (int i = 0; i < releaseN; ++i)
            d.NextGain(0.0f, 0, c);
        EXPECT_NEAR(d.gainDb, held * std::pow(1 - c.releaseCoef, releaseN), 0.01f);
        EXPECT_NEAR(d.gainDb, held * std::exp(-1.0f), 0.2f);
    }
}

// The release coefficient in use is the ratio of one release step to the distance left.
float releaseCoefAfter(int compressedSamples)
{
    // Feeds full scale for the given number of samples, then takes one silent step. That step
    // moves the gain from before to before + coef * (0 - before), so the quotient returned is the
    // coefficient: from -10 to -9 dB it is 0.1.
    KestleCompressorControls c = peakControls(-40, 100, 0, 60);
    c.attackCoef = 0.001f;  // still attacking after 30000 samples
    c.releaseCoef = 0.9f;  // must not be used
    c.fastReleaseCoef = oracle::coef(25, 48000);
    c.slowReleaseCoef = oracle::coef(300, 48000);
    c.autoRelease = 1;
    KestleCompressorDetector d{};
    for (int i = 0; i < compressedSamples; ++i)
        d.NextGain(1.0f, 0, c);
    const float before = d.gainDb;
    d.NextGain(0.0f, 0, c);
    return (d.gainDb - before) / (0.0f - before);
}

TEST(Detector, ProgramDependentReleaseRunsFromFastToSlow)
{
    const float fast = oracle::coef(25, 48000), slow = oracle::coef(300, 48000);
    // The blend has already begun after 50 samples, which the tolerance of one percent allows for.
    // At 9600 samples, 200 ms, the coefficient is halfway between the two, and at 30000 it has
    // reached the slow end.
    EXPECT_NEAR(releaseCoefAfter(50), fast, 0.01f * fast);
    EXPECT_NEAR(releaseCoefAfter(9600), fast + (slow - fast) * 0.5f, 0.001f * fast);
    EXPECT_NEAR(releaseCoefAfter(30000), slow, 0.001f * slow);
}

TEST(Detector, ReductionAgeRestartsOnlyAboveMinus005Db)
{
    KestleCompressorControls c = peakControls(-40, 100, 0, 60);
    c.attackCoef = 0.001f;
    c.releaseCoef = 0.5f;
    KestleCompressorDetector d{};
    // The first step reaches just -0.04 dB, yet it counts: an attacking sample raises the age even
    // while the reduction is below 0.05 dB.
    for (int i = 0; i < 100; ++i)
        d.NextGain(1.0f, 0, c);
    EXPECT_EQ(d.reductionAge, 100);
    d.NextGain(0.0f, 0, c);  // -20 dB: still reduced
    EXPECT_EQ(d.reductionAge, 100);
    // The release coefficient of 0.5 halves the reduction per sample, so 40 samples take it far
    // below 0.05 dB and the age starts again from 0.
    for (int i = 0; i < 40; ++i)
        d.NextGain(0.0f, 0, c);
    EXPECT_EQ(d.reductionAge, 0);
    // The age is set by hand to its cap, where one more attacking sample must leave it instead of
    // counting on.
    d.reductionAge = kReductionAgeCap;
    d.NextGain(1.0f, 0, c);
    EXPECT_EQ(d.reductionAge, kReductionAgeCap);
}

TEST(Detector, OptoReleaseFactorFollowsReduction)
{
    // The factor is 0.5 + 1.5 * reduction / 12, held at 2 from 12 dB on: 6 dB gives 1.25, so a
    // release of 200 ms becomes 250 ms.
    struct Row {
        float reductionDb, factor;
    } rows[] = {{0, 0.5f}, {6, 1.25f}, {12, 2}, {24, 2}};
    auto k = test::makeKernel({{kStyleId, kStyleOpto}, {kReleaseId, 200}});
    Kernel::Impl& impl = k->internals();
    for (const Row& r : rows) {
        // The gains are written directly, so no audio is needed. The second detector gets half the
        // reduction, which shows that the two releases are computed separately.
        impl.detectorA.gainDb = -r.reductionDb;
        impl.detectorB.gainDb = -r.reductionDb / 2;
        impl.updateOptoRelease();
        const float ta = 200 * r.factor;
        EXPECT_FLOAT_EQ(impl.controlsA.releaseCoef, oracle::coef(ta, 48000)) << r.reductionDb;
        EXPECT_FLOAT_EQ(impl.controlsA.fastReleaseCoef, oracle::coef(ta / 4, 48000));
        EXPECT_FLOAT_EQ(impl.controlsA.slowReleaseCoef, oracle::coef(3 * ta, 48000));
        // The second detector's reduction is half the row's, so dividing by 24 gives its share of
        // 12 dB: a row of 6 gives 0.25, a factor of 0.875 and 175 ms.
        const float u = r.reductionDb / 24;
        EXPECT_FLOAT_EQ(impl.controlsB.releaseCoef, oracle::coef(200 * (u < 1 ? 0.5f + 1.5f * u : 2), 48000));
    }
}

}  // namespace
}  // namespace corvane::compressor
