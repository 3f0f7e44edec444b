// The meter block: SharedMeters' ballistics, holds and clip lamps, its layout and readouts,
// the bars it draws, and the loudness readout.
#include "panels/Theme.h"
#include "panels/comp/SharedMeters.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app::panels {
namespace {

using testsupport::DrawCall;
using testsupport::sameColor;

// Gives all four channels the same levels. The mid/side flag stays 0 from the initialisation, so a
// record has no mid/side data unless a test adds it.
plugins::PluginInstance::InsertMeter record(float peak, float rms, float gainReductionDb)
{
    plugins::PluginInstance::InsertMeter m{};
    m.valid = 1;
    for (int i = 0; i < 4; ++i) {
        m.peak[i] = peak;
        m.rms[i] = rms;
    }
    m.gainReductionDb = gainReductionDb;
    return m;
}

// A record whose valid flag is 0: it brings no levels, so updating with it lets the meters run
// down by themselves.
constexpr plugins::PluginInstance::InsertMeter kNothing{};

TEST(SharedMeters, FallRatesAndTheLongestStep)
{
    for (const float fall : {288.0f, 144.0f, 30.0f}) {
        SharedMeters s{};
        double t = 1;
        s.update(record(1, 0.5f, -20), t, fall, true);
        // 30 frames are 0.25 s. In that time the peak falls at the full rate, the RMS at half of
        // it and the gain reduction at 0.27 of it. At 144 dB/s that is 36, 18 and 9.72 dB, the
        // last leaving 10.28 of the 20. The floors are -120 dB for levels and 0 for the reduction.
        for (int frame = 0; frame < 30; ++frame)
            s.update(kNothing, t += 1.0 / 120, fall, true);
        EXPECT_NEAR(s.inputs[0].peakDb, std::max(-120.0f, -0.25f * fall), 1e-3f) << fall;
        EXPECT_NEAR(s.outputs[1].rmsDb, std::max(-120.0f, -6.0206f - 0.125f * fall), 1e-3f) << fall;
        EXPECT_NEAR(s.gainReduction, std::max(0.0f, 20 - 0.27f * fall * 0.25f), 1e-3f) << fall;
    }
    // Frames more than 0.25 s apart count as 0.25 s.
    SharedMeters s{};
    s.update(record(1, 1, 0), 1, 144, true);
    // Two seconds pass, but only 0.25 * 144 = 36 dB are taken off.
    s.update(kNothing, 3, 144, true);
    EXPECT_NEAR(s.inputs[0].peakDb, -36, 1e-3f);
}

TEST(SharedMeters, HoldsClipLampsAndTheirReset)
{
    for (const bool infinite : {true, false}) {
        SharedMeters s{};
        double t = 1;
        s.update(record(1, 0.5f, -12), t, 144, infinite);  // exactly full scale lights the lamp
        EXPECT_EQ(s.inputs[0].clip, 1);
        for (int frame = 0; frame < 360; ++frame)  // 3 s of nothing
            s.update(kNothing, t += 1.0 / 120, 144, infinite);
        EXPECT_EQ(s.inputs[0].clip, 1) << "the lamp stays lit after the level fell";
        // Three seconds at 144 dB/s would be 432 dB, so the level has stopped at its floor.
        EXPECT_EQ(s.inputs[0].peakDb, -120);
        // Peak Hold on: the hold never falls. Off: from 2 s on, at a quarter of the fall rate.
        EXPECT_NEAR(s.inputs[0].holdDb, infinite ? 0 : -0.25f * 144, 0.5f) << infinite;
        EXPECT_NEAR(s.gainReductionHold, infinite ? 12 : 0, 1e-3f);

        // A reset drops the holds to the current level and not to the floor, so a marker never
        // ends up below its own bar.
        s.resetHolds();
        EXPECT_EQ(s.inputs[0].clip, 0);
        EXPECT_EQ(s.inputs[0].holdDb, s.inputs[0].peakDb);
        EXPECT_EQ(s.gainReductionHold, s.gainReduction);
    }
    // About 0.009 dB under full scale, which must not light the lamp.
    auto under = record(0.999f, 0.5f, 0);
    SharedMeters s{};
    s.update(under, 1, 144, true);
    EXPECT_EQ(s.outputs[0].clip, 0);
}

TEST(SharedMeters, MidSideChannelsFollowTheRecordAndMovingStops)
{
    SharedMeters s{};
    auto m = record(0.5f, 0.25f, -3);
    m.midSideValid = 1;
    m.midSidePeak[1] = 1;  // input side only
    s.update(m, 1, 144, true);
    EXPECT_TRUE(s.midSide);
    EXPECT_NEAR(s.inputs[3].peakDb, 0, 1e-4f);
    EXPECT_EQ(s.inputs[2].peakDb, -120);
    EXPECT_TRUE(s.moving());
    s.update(record(0.5f, 0.25f, -3), 1 + 1.0 / 120, 144, true);
    EXPECT_TRUE(s.midSide) << "one record without mid/side data keeps the bars";

    double t = 2;
    for (int frame = 0; frame < 240; ++frame)
        s.update(kNothing, t += 1.0 / 120, 144, true);
    EXPECT_FALSE(s.midSide);
    EXPECT_FALSE(s.moving());
}

TEST(MeterBlock, LayoutAndReadouts)
{
    const comp::MeterBlockLayout l = comp::meterBlockLayout({100, 22, 64, 300}, true);
    EXPECT_NEAR(l.tickWidth, 14.08f, 1e-4f);
    EXPECT_NEAR(l.gainReductionWidth, 10.24f, 1e-4f);
    EXPECT_NEAR(l.columnWidth, 16.84f, 1e-4f);
    EXPECT_EQ(l.inputX, 100);
    EXPECT_NEAR(l.outputX, 100 + 16.84f + 2 + 14.08f + 2, 1e-4f);
    EXPECT_NEAR(l.gainReductionX + l.gainReductionWidth, 164, 1e-4f);  // flush with the right edge
    const comp::MeterBlockLayout bare = comp::meterBlockLayout({0, 0, 100, 300}, false);
    EXPECT_EQ(bare.gainReductionWidth, 0);
    EXPECT_NEAR(bare.columnWidth, (100 - 22 - 4) / 2.0f, 1e-4f);

    const struct {
        float value;
        const char* hold;
        const char* reduction;
        const char* loudness;
    } rows[] = {
        {0, "0.0", "0.0", "0.0"},
        {0.05f, "0.1", "0.0", "0.1"},
        {-0.04f, "0.0", "0.0", "0.0"},  // never "-0.0"
        {3.2f, "3.2", "-3.2", "3.2"},
        {-12.34f, "-12.3", "0.0", "-12.3"},
        {-69.9f, "-69.9", "0.0", "-69.9"},
        {-70, "-70.0", "0.0", "--"},
        {-99.9f, "-99.9", "0.0", "--"},
        {-100, "-inf", "0.0", "--"},
        {-200, "-inf", "0.0", "--"},
        {std::numeric_limits<float>::quiet_NaN(), "nan", "0.0", "--"},
    };
    for (const auto& r : rows) {
        if (!std::isnan(r.value)) {
            EXPECT_EQ(comp::holdReadout(r.value), r.hold) << r.value;
        }
        EXPECT_EQ(comp::gainReductionReadout(r.value), r.reduction) << r.value;
        EXPECT_EQ(comp::loudnessReadout(r.value), r.loudness) << r.value;
    }
}

class MeterDrawing : public ::testing::Test {
protected:
    void SetUp() override { rec.loadFonts(); }

    void draw(const SharedMeters& s)
    {
        rec.clear();
        rec.beginFrame(800, 600, 1);
        s.draw(rec.vg(), r, comp::meterStyle(), true, 60, accent, nvgRGBAf(1, 1, 1, 0.94f), nvgRGBAf(1, 1, 1, 0.4f));
        rec.endFrame();
    }

    // Keeps only solid fills, so a gradient cannot be taken for a bar. The pointers are good until
    // the next draw() clears the recorder.
    std::vector<const DrawCall*> fills(const NVGcolor& color) const
    {
        std::vector<const DrawCall*> out;
        for (const DrawCall* c : rec.fills())
            if (c->solid() && sameColor(c->color(), color))
                out.push_back(c);
        return out;
    }

    const ui::Rect r{620, 22, 64, 300};
    const NVGcolor accent = nvgRGB(212, 178, 118);
    testsupport::RecordingRenderer rec;
};

TEST_F(MeterDrawing, GainReductionBarAndMidSideColumns)
{
    const float t0 = r.y + 5 + 2;  // below the lamp (5 units above 120) and two line widths
    const float h0 = r.h - 5 - 2;
    for (const auto& [reduction, height] : {std::pair{60.0f, h0}, {90.0f, h0}, {30.0f, h0 / 2}}) {
        SharedMeters s{};
        s.update(record(0.5f, 0.25f, -reduction), 1, 144, true);
        draw(s);
        const auto bar = fills(accent);
        ASSERT_EQ(bar.size(), 1u);
        EXPECT_NEAR(bar[0]->box().y0, t0, 1e-3f);
        EXPECT_NEAR(bar[0]->box().height(), height, 1e-3f) << reduction;
        EXPECT_TRUE(fills(comp::meterStyle().holdColor).size() >= 1);  // the reduction's hold marker
    }

    // The cool (side) bar of each column appears with the record's mid/side data, stays
    // through frames without any (no host block fell into them), and goes once none came
    // for longer than the hold.
    const NVGcolor cool = nvgRGB(10, 16, 42);
    SharedMeters s{};
    auto m = record(0.5f, 0.25f, -3);
    m.midSideValid = 1;
    s.update(m, 1, 144, true);
    draw(s);
    const size_t textsWithLetters = rec.texts().size();
    EXPECT_EQ(fills(cool).size(), 4u);  // lamp and background of two side bars
    const double hold = SharedMeters::kMidSideHoldSeconds;
    for (const auto& [t, bars] : {std::pair{1 + 1.0 / 120, true}, {1 + hold, true}, {1 + hold + 0.01, false}}) {
        s.update(kNothing, t, 144, true);
        draw(s);
        EXPECT_EQ(fills(cool).size(), bars ? 4u : 0u) << t;
        EXPECT_EQ(textsWithLetters - rec.texts().size(), bars ? 0u : 8u) << t;  // L R M S under both columns
    }
}

// The advance box of one drawn line of text, rebuilt from its glyph quads: the first and last
// glyph's offsets from the pen are taken from the character drawn alone at the same size.
// Drawn at 8 device pixels per unit, so glyph placement is exact to 1/8 unit.
struct AdvanceBox {
    float x0 = 0;
    float x1 = 0;
};

class TextRows : public ::testing::Test {
protected:
    static constexpr float kRatio = 8;

    void SetUp() override { rec.loadFonts(); }

    // Pen-to-quad offsets of a character: left (quad x0 - pen) and right (advance end - quad x1).
    std::pair<float, float> offsets(char c, float size)
    {
        const std::string text(1, c);
        rec.clear();
        rec.beginFrame(800, 600, kRatio);
        theme::text(rec.vg(), text, 100, 100, size, false, nvgRGB(255, 255, 255), NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, 0);
        rec.endFrame();
        const auto glyphs = testsupport::glyphsOf(rec.calls());
        EXPECT_EQ(glyphs.size(), 1u);
        const float advance = theme::measure(rec.vg(), text, size, false, 0);
        return {glyphs.at(0).x0 - 100, 100 + advance - glyphs.at(0).x1};
    }

    // The drawn texts whose middle lies near y, as (text, advance box), left to right. Each is
    // matched to the candidate of its glyph count and to the size its width fits best.
    std::vector<AdvanceBox> boxesAt(const std::vector<DrawCall>& calls, float y,
                                    const std::vector<std::string>& texts, const std::vector<float>& sizes,
                                    std::vector<float>& drawnSizes)
    {
        std::vector<const DrawCall*> line;
        for (const DrawCall& c : calls)
            if (c.text && !c.glyphs.empty() && std::fabs((c.box().y0 + c.box().y1) / 2 - y) < 3)
                line.push_back(&c);
        std::vector<AdvanceBox> out;
        EXPECT_EQ(line.size(), texts.size()) << "at y " << y;
        for (size_t i = 0; i < line.size() && i < texts.size(); ++i) {
            const std::string& text = texts[i];
            const auto& g = line[i]->glyphs;
            EXPECT_EQ(g.size(), text.size()) << text;
            float best = 1e9f;
            AdvanceBox box;
            float bestSize = 0;
            for (const float size : sizes) {
                const float left = g.front().x0 - offsets(text.front(), size).first;
                const float right = g.back().x1 + offsets(text.back(), size).second;
                const float miss = std::fabs(right - left - theme::measure(rec.vg(), text, size, false, 0));
                if (miss < best) {
                    best = miss;
                    box = {left, right};
                    bestSize = size;
                }
            }
            out.push_back(box);
            drawnSizes.push_back(bestSize);
        }
        return out;
    }

    testsupport::RecordingRenderer rec;
};

// OUT and GR ran together ("-3.00.0", "-inf0.0": the bug, a 2-unit gap). Rows of hold and
// reduction readouts: in each text row over the block (readouts, captions) neighbours stay at
// least a space apart at the size drawn, inside the block give or take 2 units, and each
// text stays centred over its own column.
TEST_F(TextRows, MeterReadoutsAndCaptionsKeepASpaceApart)
{
    const ui::Rect r{620, 22, 64, 300};
    const struct {
        float inHold, outHold, reduction;
    } rows[] = {
        {-120, -3, 0}, {-120, -120, 0}, {-6, 0.3f, 0}, {-12.34f, -3, 12.34f}, {-12.34f, -12.34f, 60},
        {-60, -60, 59.9f}, {3, 3, 3},
    };
    const comp::MeterBlockLayout l = comp::meterBlockLayout(r, true);
    const float columns[3][2] = {{l.inputX, l.inputX + l.columnWidth},
                                 {l.outputX, l.outputX + l.columnWidth},
                                 {l.gainReductionX, l.gainReductionX + l.gainReductionWidth}};
    for (const auto& row : rows) {
        SharedMeters s{};
        for (QVKMeterChannel* c : {&s.inputs[0], &s.inputs[1]})
            *c = {-120, -120, row.inHold, 0, 0};
        for (QVKMeterChannel* c : {&s.outputs[0], &s.outputs[1]})
            *c = {-120, -120, row.outHold, 0, 0};
        s.gainReduction = s.gainReductionHold = row.reduction;
        rec.clear();
        rec.beginFrame(800, 600, kRatio);
        s.draw(rec.vg(), r, comp::meterStyle(), true, 60, nvgRGB(212, 178, 118), nvgRGBAf(1, 1, 1, 0.94f),
               nvgRGBAf(1, 1, 1, 0.4f));
        rec.endFrame();
        const std::vector<DrawCall> calls = rec.calls();

        const std::vector<std::string> readouts = {comp::holdReadout(row.inHold), comp::holdReadout(row.outHold),
                                                   comp::gainReductionReadout(row.reduction)};
        const std::vector<std::string> captions = {"IN", "OUT", "GR"};
        const struct {
            float y;
            const std::vector<std::string>& texts;
            std::vector<float> sizes;
        } textRows[] = {{r.y - 9, readouts, {7.5f, 6.5f}}, {r.y + r.h + 7, captions, {8.5f, 7.5f}}};
        for (const auto& textRow : textRows) {
            const std::string what = readouts[0] + " " + readouts[1] + " " + readouts[2] + " at y " +
                                     std::to_string(textRow.y);
            std::vector<float> sizes;
            const std::vector<AdvanceBox> boxes = boxesAt(calls, textRow.y, textRow.texts, textRow.sizes, sizes);
            ASSERT_EQ(boxes.size(), 3u) << what;
            for (size_t i = 0; i < 3; ++i) {
                const float tolerance = 0.2f;
                EXPECT_GE(boxes[i].x0, r.x - 2 - tolerance) << what;
                EXPECT_LE(boxes[i].x1, r.x + r.w + 2 + tolerance) << what;
                const float centre = (boxes[i].x0 + boxes[i].x1) / 2;
                EXPECT_GE(centre, columns[i][0] - tolerance) << what << " text " << i;
                EXPECT_LE(centre, columns[i][1] + tolerance) << what << " text " << i;
                if (i > 0) {
                    const float space = theme::measure(rec.vg(), " ", sizes[i], false, 0);
                    EXPECT_GE(boxes[i].x0 - boxes[i - 1].x1, space - tolerance)
                        << what << " between " << i - 1 << " and " << i;
                }
            }
        }
    }
}

TEST_F(MeterDrawing, LoudnessReadoutStaysBelowFortyUnits)
{
    // A top of 10 is moved down to 40, while 56 is already below that and is kept.
    for (const auto& [top, expected] : {std::pair{10.0f, 40.0f}, {56.0f, 56.0f}}) {
        rec.clear();
        rec.beginFrame(800, 600, 1);
        comp::drawLoudnessReadout(rec.vg(), {1, -14, -16, -200, 0, -200, -200, 0}, top);
        rec.endFrame();
        ASSERT_EQ(rec.texts().size(), 3u);  // momentary, legend, short-term
        const testsupport::Box b = rec.texts()[0]->box();
        EXPECT_GE(b.y0, expected - 0.5f);
        // The box is that of the glyphs, which may start a little above or below the line's top,
        // hence the uneven margins.
        EXPECT_LE(b.y0, expected + 4);
        EXPECT_NEAR(rec.texts()[1]->box().x0, 12, 1.5f);
        EXPECT_GT(rec.texts()[2]->box().x0, rec.texts()[1]->box().x1);  // after the legend
    }
    rec.clear();
    rec.beginFrame(800, 600, 1);
    // The same loudness values with the first field at 0: nothing at all may be drawn.
    comp::drawLoudnessReadout(rec.vg(), {0, -14, -16, -200, 0, -200, -200, 0}, 10);
    rec.endFrame();
    EXPECT_TRUE(rec.calls().empty());
}

}  // namespace
}  // namespace corvane::app::panels
