// The panel's value functions: knob laws, the static curve and automatic makeup, the curve's
// display mapping, the knee handle, value texts, body metrics and the parameter hooks.
#include "effect/ParamTable.h"
#include "panels/comp/Values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace corvane::app::panels::comp {
namespace {

using namespace corvane::compressor;

// The defaults with the given (address, value) pairs.
Values with(std::initializer_list<std::pair<unsigned, float>> pairs)
{
    // The defaults fill the whole record first, so a pair changes its own address and leaves the
    // rest alone. The address indexes the array unchecked and must be below kCount.
    Values v;
    for (unsigned a = 0; a < Values::kCount; ++a)
        v.v[a] = compressorDefault(a);
    for (auto [a, x] : pairs)
        v.v[a] = x;
    return v;
}

// Body 760 x 476 and no dock: a plot of 688 x 476.
struct DesignBody : ::testing::Test {
    const Body body = Body::ofSize(760, 476);
};

TEST(KnobLaws, PositionsAndValues)
{
    // Ratio runs from 1 to 100 on a logarithmic law, so 10 sits at log 10 / log 100 = 0.5.
    // Threshold is linear from -60 to 0 dB, which puts -30 at 0.5 as well.
    const struct {
        unsigned address;
        float value;
        float position;
    } rows[] = {
        {kRatioId, 2, float(std::log(2.0) / std::log(100.0))},  // 0.1505
        {kRatioId, 10, 0.5f},
        {kRatioId, 100, 1},
        {kAttackId, 0.005f, 0},
        {kAttackId, 250, 1},
        {kAttackId, 0.001f, 0},   // outside the range: the nearest end
        {kAttackId, 1000, 1},
        {kReleaseId, 5, 0},
        {kThresholdId, -30, 0.5f},  // linear
        {kMixId, 150, 0.75f},
        {kDryGainId, -100, 0},
        {16, 0.25f, 0.25f},  // no parameter information: 0..1
    };
    for (const auto& r : rows) {
        Values v;
        v.v[r.address] = r.value;
        EXPECT_NEAR(knobNorm(v, r.address), r.position, 1e-4f) << r.address << " " << r.value;
        // The way back is checked strictly inside the range. At the ends a clamped value cannot
        // return: an attack of 0.001 gives position 0, and position 0 gives 0.005.
        if (r.position > 0 && r.position < 1) {
            EXPECT_NEAR(knobDenorm(r.position, r.address), r.value, std::fabs(r.value) * 1e-4f) << r.address;
        }
    }
    EXPECT_NEAR(knobDenorm(0, kAttackId), 0.005f, 1e-7f);
    EXPECT_NEAR(knobDenorm(1, kAttackId), 250, 1e-3f);
    EXPECT_NEAR(knobDenorm(2, kAttackId), 250, 1e-3f);  // positions are clamped
    // The linear pair ignores the logarithmic law.
    EXPECT_NEAR(linearNorm(with({{kRatioId, 50.5f}}), kRatioId), 0.5f, 1e-6f);
    // 50.5 is the midpoint of 1 and 100: (50.5 - 1) / 99 = 0.5.
    EXPECT_NEAR(linearDenorm(0.5f, kRatioId), 50.5f, 1e-4f);
    EXPECT_EQ(knobDenorm(std::nanf(""), kThresholdId), -60);
}

TEST_F(DesignBody, StaticGainMakeupAndCurvePoints)
{
    const struct {
        const char* what;
        Values v;
        float inputDb;
        float gainDb;
        float makeupDb;
    } rows[] = {
        {"-20 dB 4:1, auto makeup", with({{0, -20}, {1, 4}, {4, 0}, {9, 60}, {14, 1}}), 0, -15, 15},
        {"knee 12, below it", with({{0, -20}, {1, 4}, {4, 12}}), -26, 0, 0},
        {"knee 12, at the threshold", with({{0, -20}, {1, 4}, {4, 12}}), -20, -0.75f * 36 / 24, 0},
        {"knee 12, above it", with({{0, -20}, {1, 4}, {4, 12}}), -14, -0.75f * 6, 0},
        {"Pump forces ratio 4", with({{0, -20}, {1, 2}, {4, 0}, {12, 7}}), 0, -15, 0},
        {"Vocal widens the knee by 12", with({{0, -20}, {1, 4}, {4, 0}, {12, 3}}), -20, -1.125f, 0},
        {"Vocal caps the knee at 72", with({{0, -20}, {1, 4}, {4, 66}, {12, 3}}), -56, 0, 0},
        {"range 0 flattens", with({{0, -40}, {1, 8}, {9, 0}, {14, 1}}), -10, 0, 0},
        {"range caps", with({{0, -40}, {1, 8}, {4, 0}, {9, 6}, {14, 1}}), -10, -6, 6},
        {"ratio 100 limits", with({{0, -30}, {1, 100}, {4, 0}, {14, 1}}), -10, -20, 30},
        {"manual makeup", with({{0, -30}, {1, 100}, {4, 0}, {5, 7.5f}}), -10, -20, 7.5f},
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(staticGainDb(r.v, r.inputDb), r.gainDb, 1e-4f) << r.what;
        EXPECT_NEAR(effectiveMakeupDb(r.v), r.makeupDb, 1e-4f) << r.what;
        float x = 0;
        float y = 0;
        curvePoint(r.v, body, r.inputDb, x, y);
        const float out = r.inputDb + r.gainDb + r.makeupDb;
        EXPECT_NEAR(x, (r.inputDb + 60) / 60 * 688, 1e-3f) << r.what;
        EXPECT_NEAR(y, std::clamp(-out, 0.0f, 60.0f) / 60 * 476, 1e-3f) << r.what;
    }
    // With auto makeup the curve passes through 0 dB at a 0 dB input.
    float x = 0;
    float y = 0;
    curvePoint(rows[0].v, body, 0, x, y);
    EXPECT_NEAR(x, 688, 1e-3f);
    EXPECT_NEAR(y, 0, 1e-3f);
}

TEST_F(DesignBody, CurvePointsStickToTheEdgesAndTheKneeHandleFollows)
{
    const Values boost = with({{0, 0}, {5, 24}});
    float x = 0;
    float y = 0;
    curvePoint(boost, body, -10, x, y);  // +14 dB out: the top edge
    EXPECT_EQ(y, 0);
    curvePoint(with({{5, -24}}), body, -50, x, y);  // -74 dB out: the bottom edge
    EXPECT_EQ(y, 476);
    curvePoint(boost, body, -90, x, y);
    EXPECT_EQ(x, 0);
    curvePoint(with({{0, std::nanf("")}}), body, std::nanf(""), x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));

    const Values v = with({{0, -30}, {1, 100}, {4, 0}, {14, 1}});  // threshold point (-30, 0 dB)
    const ui::Rect r = kneeHandleRect(v, body);
    EXPECT_NEAR(r.x, 344 + 4, 1e-3f);
    EXPECT_NEAR(r.y, 1, 1e-3f);  // held inside the plot
    EXPECT_EQ(r.w, 22);
    EXPECT_EQ(r.h, 56);
}

// Knee handle hidden at threshold 0 dB (the bug): it sat right of the plot's edge, and with
// Auto Gain above its top. Rows: Default, Drums, Limiting, the left and bottom corners, and
// the smallest plot.
TEST(KneeHandle, StaysWholeInsideThePlotBesideTheThresholdPoint)
{
    const struct {
        const char* what;
        float bodyW, bodyH;
        Values v;
        bool leftOfPoint;
    } rows[] = {
        {"Default", 760, 476, with({}), true},
        {"Default, small body", 610.2f, 355.9f, with({}), true},
        {"Drums", 760, 260, with({{0, -20}, {1, 4}, {4, 3}, {12, 2}, {14, 1}}), false},
        {"Limiting", 760, 476, with({{0, -6}, {1, 20}, {4, 0}, {12, 2}, {5, 3}}), false},
        {"threshold -60, no makeup", 760, 476, with({{0, -60}, {5, 0}}), false},
        {"threshold -60, makeup -24", 760, 476, with({{0, -60}, {5, -24}}), false},
        {"plot of 60", 100, 60, with({{0, -30}}), false},
    };
    for (const auto& r : rows) {
        const Body body = Body::ofSize(r.bodyW, r.bodyH);
        const float w = body.plotWidth();
        const float h = body.plotHeight();
        float px = 0;
        float py = 0;
        curvePoint(r.v, body, r.v[kThresholdId], px, py);
        const ui::Rect k = kneeHandleRect(r.v, body);
        EXPECT_EQ(k.w, 22) << r.what;
        EXPECT_EQ(k.h, 56) << r.what;
        EXPECT_GE(k.x, 1) << r.what;  // its outline too
        EXPECT_GE(k.y, 1) << r.what;
        EXPECT_LE(k.x + k.w, w - 1) << r.what;
        EXPECT_LE(k.y + k.h, h - 1) << r.what;
        if (w >= 52) {
            EXPECT_NEAR(r.leftOfPoint ? k.x + k.w : k.x, r.leftOfPoint ? px - 4 : px + 4, 1e-3f) << r.what;
        }
        if (py >= 28 && py <= h - 28) {
            EXPECT_NEAR(k.y + k.h / 2, py, 1e-3f) << r.what;  // centred on the point where it can be
        }
    }
}

TEST(FormatValue, Texts)
{
    const struct {
        unsigned address;
        float value;
        const char* text;
    } rows[] = {
        {kThresholdId, -20, "-20.0 dB"},
        {kThresholdId, -0.04f, "0.0 dB"},  // a value that prints as zero has no minus sign
        {kOutputGainId, -0.04f, "+0.0 dB"},
        {kDryGainId, -0.01f, "+0.0 dB"},
        {kKneeId, 6, "6.0 dB"},
        {kRangeId, 60, "60.0 dB"},
        {kRatioId, 99.5f, "\xE2\x88\x9E:1"},
        {kRatioId, 99.4f, "99:1"},
        {kRatioId, 9.94f, "9.9:1"},
        {kRatioId, 10, "10:1"},
        {kAttackId, 0.005f, "0.005 ms"},
        {kAttackId, 0.1f, "0.10 ms"},
        {kAttackId, 9.99f, "9.99 ms"},
        {kAttackId, 10, "10 ms"},
        {kReleaseId, 99.9f, "100 ms"},
        {kHoldId, 0, "0 ms"},
        {kMakeupId, 1.5f, "+1.5 dB"},
        {kMixId, 75, "75%"},
        {kInputGainId, -3, "-3.0 dB"},
        {kInputGainId, -0.05f, "-0.1 dB"},
        {kOutputGainId, 0, "+0.0 dB"},
        {kLookaheadId, 5, "5.0 ms"},
        {kDryGainId, -59.95f, "OFF"},
        {kDryGainId, -59.9f, "-59.9 dB"},
        {kStyleId, 3, "3.0"},
        {16, 1, "1.0"},
        {20, 1, "0.0"},  // not part of the record
    };
    for (const auto& r : rows) {
        Values v;
        v.v[r.address < Values::kCount ? r.address : 0] = r.value;
        EXPECT_EQ(formatValue(v, r.address), r.text) << r.address << " " << r.value;
    }
    // With Auto Gain the Makeup text shows the automatic makeup.
    EXPECT_EQ(formatValue(with({{0, -20}, {1, 4}, {4, 0}, {14, 1}, {5, -3}}), kMakeupId), "+15.0 dB");
}

TEST(BodyMetrics, BodySizeAndThePlot)
{
    Body body = Body::ofSize(700, 400);
    EXPECT_EQ(body.w, 700);
    EXPECT_EQ(body.visibleH, 400);
    EXPECT_EQ(body.h, 420);
    EXPECT_EQ(body.plotWidth(), 628);
    EXPECT_EQ(body.plotHeight(), 400);
    body.dockReserve = 135.2f;
    EXPECT_NEAR(body.plotHeight(), 264.8f, 1e-3f);
    body.dockReserve = 380;
    EXPECT_EQ(body.plotHeight(), 60);
    EXPECT_EQ(Body::ofSize(50, 40).plotWidth(), 0);  // narrower than the meter column
}

TEST(ParameterHooks, PublishedAndDefaults)
{
    // The two hooks answer independently: address 17 is not published and still has the default 2,
    // while unknown addresses such as 900 give 0.
    const struct {
        uint32_t address;
        bool published;
        float defaultValue;
    } rows[] = {
        {0, true, 0},    {1, true, 2},      {15, true, -60}, {16, false, 0}, {17, false, 2},
        {18, false, 0},  {19, false, 0},    {21, true, 100}, {23, true, 8000}, {26, true, 0},
        {27, false, 0},  {900, false, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(compressorPublished(r.address), r.published) << r.address;
        EXPECT_EQ(compressorDefault(r.address), r.defaultValue) << r.address;
    }
}

}  // namespace
}  // namespace corvane::app::panels::comp
