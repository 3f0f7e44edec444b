// The static gain law against the kernel: for a steady input the kernel's gain settles on
// what the law gives, with every style's ratio and knee rules, soft knee and range, and its
// automatic makeup is the law's. Feedback styles settle where the law of the output level
// equals the gain.
#include "dsp/Kernel.h"
#include "effect/GainLaw.h"
#include "effect/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::compressor {
namespace {

struct Row {
    float threshold, ratio, knee, range;
    int style;
    float inputDb;
};

const Row kRows[] = {
    {-20, 4, 0, 60, kStyleClean, 0},         {-20, 4, 12, 60, kStyleClean, -20},
    {-20, 4, 12, 60, kStyleClean, -26},      {-20, 4, 12, 60, kStyleClean, -15},
    {-30, 100, 0, 60, kStylePunch, -10},     {-40, 8, 0, 6, kStylePunch, -10},
    {-24, 2, 0, 60, kStylePump, -6},         {-24, 2, 6, 60, kStylePump, -24},
    {-20, 4, 0, 60, kStyleVocal, -20},       {-20, 3, 66, 60, kStyleVocal, -50},
    {-10, 1.5f, 0, 4, kStyleMastering, 0},   {-10, 1.5f, 2, 60, kStyleMastering, -8},
    {-18, 3, 0, 60, kStyleOpto, -18},        {-18, 3, 20, 30, kStyleOpto, -6},
    {-20, 4, 0, 60, kStyleClassic, 0},       {-20, 4, 10, 60, kStyleClassic, -16},
    {-12, 2, 0, 6, kStyleBus, 0},            {-12, 100, 0, 60, kStyleBus, -2},
    {-20, 1, 6, 60, kStyleClean, 0},         {0, 4, 0, 60, kStyleClean, -1},
};

// Steady gain in dB for a constant-magnitude input (alternating sign, so the mean square
// is the magnitude squared), after a second at 48 kHz.
float settledGainDb(const Row& r, bool autoGain)
{
    Kernel k;
    const std::vector<std::pair<unsigned, float>> settings = {
        {kStyleId, float(r.style)}, {kAttackId, 0.005f}, {kThresholdId, r.threshold}, {kRatioId, r.ratio},
        {kKneeId, r.knee},          {kRangeId, r.range}, {kAutoGainId, autoGain ? 1.0f : 0.0f},
    };
    for (auto [a, v] : settings)
        k.setParameter(a, v);
    k.prepare(48000, 2, 512);
    const float x = std::pow(10.0f, r.inputDb / 20);
    std::vector<float> in(512), outL(512), outR(512);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = i % 2 ? -x : x;
    const float* ip[2] = {in.data(), in.data()};
    float* op[2] = {outL.data(), outR.data()};
    for (int block = 0; block < 94; ++block)
        k.process(ip, op, 2, 512);
    return 20 * std::log10(std::fabs(outL.back()) / x);
}

float styledGainDb(int style, float levelDb, float threshold, float ratio, float knee, float range)
{
    return StaticCurve::forStyle(style, threshold, ratio, knee, range).gainDb(levelDb);
}

float staticGainDb(float levelDb, float threshold, float ratio, float knee, float range)
{
    return StaticCurve::make(threshold, ratio, knee, range).gainDb(levelDb);
}

bool feedback(int style)
{
    return style == kStyleClassic || style == kStyleBus;
}

TEST(GainLaw, KernelSteadyStateMatchesTheLaw)
{
    for (const Row& r : kRows) {
        const float measured = settledGainDb(r, false);
        // Feedback detectors hear their own output: the gain that the law gives at the level
        // after that gain.
        const float level = feedback(r.style) ? r.inputDb + measured : r.inputDb;
        const float law = styledGainDb(r.style, level, r.threshold, r.ratio, r.knee, r.range);
        EXPECT_NEAR(measured, law, 0.01f) << "style " << r.style << ", threshold " << r.threshold << ", ratio "
                                          << r.ratio << ", knee " << r.knee << ", input " << r.inputDb;
    }
}

TEST(GainLaw, KernelAutoMakeupIsTheLaws)
{
    for (const Row& r : kRows) {
        if (feedback(r.style))
            continue;
        const float makeup = StaticCurve::forStyle(r.style, r.threshold, r.ratio, r.knee, r.range).autoMakeupDb();
        const float law = styledGainDb(r.style, r.inputDb, r.threshold, r.ratio, r.knee, r.range);
        EXPECT_NEAR(settledGainDb(r, true), law + makeup, 0.01f) << "style " << r.style << ", threshold "
                                                                  << r.threshold << ", input " << r.inputDb;
    }
}

TEST(GainLaw, EdgesOfTheLaw)
{
    EXPECT_EQ(staticGainDb(-10, -20, 4, 0, -5), 0) << "a negative range allows no reduction";
    EXPECT_EQ(staticGainDb(-10, -20, std::nanf(""), 0, 60), 0) << "a NaN ratio counts as 1";
    EXPECT_EQ(staticGainDb(std::nanf(""), -20, 4, 6, 60), 0);
    EXPECT_EQ(staticGainDb(-10, -20, 0.5f, 0, 60), 0) << "ratios below 1 never expand";
    EXPECT_EQ(staticGainDb(-20 - 6, -20, 4, 12, 60), 0) << "the knee's lower end";
    EXPECT_EQ(styleIndex(7.49f), kStylePump);
    EXPECT_EQ(styleIndex(2.5f), kStyleVocal);
    EXPECT_EQ(styleIndex(1e30f), kStylePump);
    EXPECT_EQ(styleIndex(-3), kStyleClean);
    EXPECT_EQ(styleIndex(std::nanf("")), kStyleClean);
    EXPECT_EQ(StaticCurve::make(0, 4, 0, 60).autoMakeupDb(), 0);
}

}  // namespace
}  // namespace corvane::compressor
