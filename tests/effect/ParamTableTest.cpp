/*
 * Checks the compressor's parameter table against a second, literal copy, then the functions that
 * go with it. A row can be reached by position or by address, and the two numbers agree only up to
 * 15: addresses 16 to 19 have no row, so address 20 sits at position 16. The first test pins the
 * lookup by position, the second holds the lookup by address against it, and the last two cover
 * the style curve and the constants that must equal table values.
 */
#include "effect/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Rows with a valueList have as many names as stepCount, and maxValue is one less: eight styles
// give stepCount 8 and the range 0 to 7. The other rows have stepCount 0 and a null list. Rows
// with logScale set have a minValue above zero, as a logarithm needs.
struct ExpectedRow {
    uint32_t address;
    const char* dawIdentifier;
    const char* name;
    int32_t unit;
    float minValue, maxValue, defaultValue;
    int32_t stepCount;
    const char* valueList;
    int32_t logScale, saved;
};

const ExpectedRow kExpected[] = {
    {0, "threshold", "Threshold", 13, -60, 0, 0, 0, nullptr, 0, 1},
    {1, "ratio", "Ratio", 25, 1, 100, 2, 0, nullptr, 1, 1},
    {2, "attack", "Attack", 24, 0.005f, 250, 10, 0, nullptr, 1, 1},
    {3, "release", "Release", 24, 5, 2500, 100, 0, nullptr, 1, 1},
    {4, "knee", "Knee", 13, 0, 72, 6, 0, nullptr, 0, 1},
    {5, "makeup", "Makeup", 13, -24, 24, 0, 0, nullptr, 0, 1},
    {6, "mix", "Mix", 3, 0, 200, 100, 0, nullptr, 0, 1},
    {7, "inputGain", "Input Gain", 13, -24, 24, 0, 0, nullptr, 0, 1},
    {8, "outputGain", "Output Gain", 13, -24, 24, 0, 0, nullptr, 0, 1},
    {9, "range", "Range", 13, 0, 60, 60, 0, nullptr, 0, 1},
    {10, "hold", "Hold", 24, 0, 500, 0, 0, nullptr, 0, 1},
    {11, "lookahead", "Lookahead", 24, 0, 20, 0, 0, nullptr, 0, 1},
    {12, "style", "Style", 1, 0, 7, 0, 8, "Clean,Classic,Punch,Vocal,Mastering,Bus,Opto,Pump", 0, 1},
    {13, "autoRelease", "Auto Release", 1, 0, 1, 0, 2, "Off,On", 0, 1},
    {14, "autoGain", "Auto Gain", 1, 0, 1, 0, 2, "Off,On", 0, 1},
    {15, "dryGain", "Dry Gain", 13, -60, 36, -60, 0, nullptr, 0, 1},
    {20, "detectorHighPass", "Detector High-Pass", 1, 0, 1, 0, 2, "Off,On", 0, 1},
    {21, "detectorHighPassFreq", "Detector High-Pass Freq", 8, 20, 20000, 100, 0, nullptr, 1, 1},
    {22, "detectorLowPass", "Detector Low-Pass", 1, 0, 1, 0, 2, "Off,On", 0, 1},
    {23, "detectorLowPassFreq", "Detector Low-Pass Freq", 8, 20, 20000, 8000, 0, nullptr, 1, 1},
    {24, "listenDetector", "Listen to Detector", 1, 0, 1, 0, 2, "Off,On", 0, 0},
    {25, "stereoLink", "Stereo Link", 3, 0, 100, 100, 0, nullptr, 0, 1},
    {26, "detection", "Detection", 1, 0, 4, 0, 5, "Stereo,Mid,Side,Mid-biased,Side-biased", 0, 1},
};

// Makes the comparison one of contents, not of pointers. Null gets a marker because constructing
// std::string from null is undefined, and the marker keeps a null list distinct from an empty one.
std::string text(const char* s)
{
    return s ? s : "(null)";
}

TEST(ParamTable, EveryRowMatchesTheTable)
{
    // Fatal on a mismatch, because the loop below relies on this count.
    ASSERT_EQ(ZRCompressorParamCountGet(), 23);
    for (unsigned i = 0; i < 23; ++i) {
        SCOPED_TRACE(i);
        const ZRCompressorParamInfo* row = ZRCompressorParamInfoAt(i);
        ASSERT_NE(row, nullptr);
        const ExpectedRow& e = kExpected[i];
        EXPECT_EQ(row->address, e.address);
        EXPECT_EQ(text(row->dawIdentifier), text(e.dawIdentifier));
        EXPECT_EQ(text(row->name), text(e.name));
        EXPECT_EQ(row->unit, e.unit);
        EXPECT_EQ(row->minValue, e.minValue);
        EXPECT_EQ(row->maxValue, e.maxValue);
        EXPECT_EQ(row->defaultValue, e.defaultValue);
        EXPECT_EQ(row->stepCount, e.stepCount);
        EXPECT_EQ(text(row->valueList), text(e.valueList));
        EXPECT_EQ(row->logScale, e.logScale);
        EXPECT_EQ(row->saved, e.saved);
        EXPECT_GE(row->defaultValue, row->minValue);
        EXPECT_LE(row->defaultValue, row->maxValue);
    }
    // 23 is the first position past the end. ~0u would turn into -1 if the bound were tested as a
    // signed number.
    EXPECT_EQ(ZRCompressorParamInfoAt(23), nullptr);
    EXPECT_EQ(ZRCompressorParamInfoAt(~0u), nullptr);
}

TEST(ParamTable, AddressLookup)
{
    struct Case {
        unsigned address;
        int row;  // -1: null
    };
    // Both ends of each run of addresses, the whole gap and values beyond the table.
    const Case cases[] = {{0, 0}, {15, 15}, {16, -1}, {17, -1}, {18, -1}, {19, -1},
                          {20, 16}, {26, 22}, {27, -1}, {4096, -1}, {~0u, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ZRCompressorParamInfo* row = ZRCompressorParamInfoForAddress(c.address);
        if (c.row < 0) {
            EXPECT_EQ(row, nullptr);
        } else {
            // Compares pointers: both lookups must hand out the same row object, not an equal
            // copy.
            EXPECT_EQ(row, ZRCompressorParamInfoAt(static_cast<unsigned>(c.row)));
            EXPECT_EQ(row->address, c.address);
        }
    }
}

TEST(ParamTable, StyleCurve)
{
    struct Case {
        int style;
        float ratio, knee;
        float ratioOut, kneeOut;
    };
    // Style 3 adds 12 to the knee up to 72, so 66 gives 72 and 10 gives 22. Styles 4 and 5 raise a
    // smaller knee to 6, style 6 to 12, and style 7 raises ratio 2 to 4 but keeps 8. The rest,
    // with the out-of-range 8 and -1, pass both through.
    const Case cases[] = {
        {0, 3, 6, 3, 6},    {1, 2, 3, 2, 3},     {2, 5, 0, 5, 0},
        {3, 4, 66, 4, 72},  {3, 4, 10, 4, 22},   {4, 2, 3, 2, 6},
        {4, 2, 9, 2, 9},    {5, 2, 0, 2, 6},     {6, 2, 3, 2, 12},
        {6, 2, 20, 2, 20},  {7, 2, 3, 4, 3},     {7, 8, 3, 8, 3},
        {8, 2, 3, 2, 3},    {-1, 2, 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // No case expects -1, so an output left unwritten fails.
        float r = -1, k = -1;
        ZRCompressorStyleCurve(c.style, &r, &k, c.ratio, c.knee);
        EXPECT_EQ(r, c.ratioOut);
        EXPECT_EQ(k, c.kneeOut);

        // Either output may be null, and the other must still get the same result.
        float onlyKnee = -1;
        ZRCompressorStyleCurve(c.style, nullptr, &onlyKnee, c.ratio, c.knee);
        EXPECT_EQ(onlyKnee, c.kneeOut);
        float onlyRatio = -1;
        ZRCompressorStyleCurve(c.style, &onlyRatio, nullptr, c.ratio, c.knee);
        EXPECT_EQ(onlyRatio, c.ratioOut);
    }
}

TEST(ParamTable, SharedConstants)
{
    // The dry path is off by default.
    EXPECT_EQ(ZRCompressorParamInfoForAddress(15)->defaultValue, ZRCompressorDryOffDb());
    // The top of the ratio range and this constant have to change together.
    EXPECT_EQ(ZRCompressorParamInfoForAddress(1)->maxValue, ZRCompressorRatioInfinity());
}

}  // namespace
