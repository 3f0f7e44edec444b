// The transfer display: the meter model's ballistics and history, and what drawDisplay draws
// (curve, threshold, ceiling, knee handle, the history's buckets, scroll and traces).
#include "compressor/CompressorEffect.h"
#include "panels/Theme.h"
#include "panels/comp/TransferDisplay.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace corvane::app::panels::comp {
namespace {

using testsupport::DrawCall;
using testsupport::RecordingRenderer;
using testsupport::sameColor;

// Both channels of a side get the same peak: entries 0 and 1 are the input, 2 and 3 the output.
// Zero-initialising first leaves the remaining members empty.
plugins::PluginInstance::InsertMeter record(float in, float out, float gainReductionDb = 0)
{
    plugins::PluginInstance::InsertMeter m{};
    m.valid = 1;
    m.peak[0] = m.peak[1] = in;
    m.peak[2] = m.peak[3] = out;
    m.gainReductionDb = gainReductionDb;
    return m;
}

float db(float linear)
{
    return 20 * std::log10(linear);
}

TEST(MeterModel, TimeStepsAndPointsWritten)
{
    MeterModel m;
    // The history takes 120 points a second, so a first step of 1/120 s writes exactly one.
    m.update(record(0.5f, 0.25f), 10.0, 144);  // first update: 1/120 s
    EXPECT_EQ(m.written, 1);
    EXPECT_NEAR(m.level[0], db(0.5f), 1e-4f);
    EXPECT_NEAR(m.level[1], db(0.25f), 1e-4f);
    EXPECT_NEAR(m.point(MeterModel::kOutput, 0), db(0.25f), 1e-4f);

    m.update(record(0.001f, 0.001f), 10.5, 144);  // half a second later counts as 0.1 s
    // The capped 0.1 s is 12 points, on top of the first one. The new record lies at -60 dB, far
    // below, so the level is still falling: 144 dB/s * 0.1 s = 14.4 dB.
    EXPECT_EQ(m.written, 13);
    EXPECT_NEAR(m.level[0], db(0.5f) - 14.4f, 1e-3f);
    EXPECT_NEAR(m.point(MeterModel::kInput, 12), m.level[0], 1e-6f);

    m.update(record(0.001f, 0.001f), 10.4, 144);  // time going back advances nothing
    EXPECT_EQ(m.written, 13);

    // The step counts from 10.4, so the model took the earlier time as its new base even though it
    // wrote nothing for it. 1.5 points are due: one is written and a half stays in pending for the
    // next update.
    m.update(record(0.001f, 0.001f), 10.4 + 1.5 / 120, 144);  // whole points only, the rest pending
    EXPECT_EQ(m.written, 14);
    EXPECT_NEAR(m.pending, 0.5, 1e-9);
}

TEST(MeterModel, HoldThenFallAtTheChosenRate)
{
    // One loud record is followed by empty ones at 120 frames a second, so the hold and the fall
    // are all that move the level. The loop gives up after 10 s; reached then stays 0 and the
    // comparison below fails.
    for (const float fall : kFalls) {
        MeterModel m;
        double t = 1;
        m.update(record(1, 1), t, fall);
        double reached = 0;
        for (int frame = 1; frame < 1200 && reached == 0; ++frame) {
            t += 1.0 / 120;
            m.update(plugins::PluginInstance::InsertMeter{}, t, fall);
            // Frame 11 is 0.092 s after the peak and still inside the hold. Frame 12 lands on its
            // end, where rounding could go either way, so it is not checked.
            if (frame < 12) {
                EXPECT_EQ(m.level[0], 0) << "held for 0.1 s";
            }
            if (m.level[0] <= -60)
                reached = t - 1;
        }
        // 60 dB at the fall rate after the 0.1 s hold: 2 s Slow, 0.21 s Fast.
        EXPECT_NEAR(reached, 0.1 + 60 / fall, 1.5 / 120) << fall;
        // The fall stops at the resting level and does not go below it.
        EXPECT_GE(m.level[0], kRestDb);
    }
}

TEST(MeterModel, EveryRecordIsNewDataAndChannelsStayApart)
{
    // Equal records frame after frame are a steady tone (block peaks repeat whenever the
    // tone's period divides the block): the level stays. A silent record falls at once.
    MeterModel m;
    double t = 1;
    for (int frame = 0; frame < 60; ++frame, t += 1.0 / 120)
        m.update(record(0.5f, 0.5f, -3), t, 144);
    EXPECT_NEAR(m.level[0], db(0.5f), 1e-4f);
    EXPECT_NEAR(m.point(MeterModel::kOutput, m.written - 1), db(0.5f), 1e-4f);
    m.update(record(0, 0), t, 144);
    EXPECT_NEAR(m.level[0], db(0.5f) - 144.0f / 120, 1e-3f);

    MeterModel split;
    auto right = record(0, 0);
    right.peak[1] = 1;  // input right only
    right.peak[2] = 0.1f;  // output left only
    split.update(right, t, 144);
    EXPECT_NEAR(split.channel[1], 0, 1e-4f);
    EXPECT_NEAR(split.channel[2], -20, 1e-4f);
    EXPECT_LT(split.channel[0], -50);
    EXPECT_LT(split.channel[3], -50);
    EXPECT_NEAR(split.level[0], 0, 1e-4f);  // the larger of the two inputs
    EXPECT_NEAR(split.point(MeterModel::kInputRight, split.written - 1), 0, 1e-4f);
}

TEST(MeterModel, SteadyTonesThroughTheEffectKeepTheirLevel)
{
    // 512-sample blocks at 48 kHz and frames at 120 Hz, as an open editor sees them. A 1 kHz
    // tone's period divides the block evenly enough that every block peak is the same; a
    // 220 Hz tone's are not. Both must stay at their level in the history.
    for (const double hz : {1000.0, 220.0}) {
        auto effect = desktop::createEffect();
        effect->prepare(48000, 2, 512);
        effect->setValue(12, 0);  // Clean style, default threshold 0 dB: the input level shows
        MeterModel m;
        ZRPanelMeter record{};
        std::vector<float> left(512), right(512);
        const float amplitude = std::pow(10.0f, -18.0f / 20);
        long sample = 0;
        double frameAt = 1;
        for (int block = 0; block < 94; ++block) {  // one second
            for (int i = 0; i < 512; ++i, ++sample)
                left[i] = right[i] = amplitude * float(std::sin(2 * M_PI * hz * double(sample) / 48000));
            const float* in[2] = {left.data(), right.data()};
            float* out[2] = {left.data(), right.data()};
            effect->process(in, out, 2, 512);
            for (; frameAt < 1 + double(sample) / 48000; frameAt += 1.0 / 120) {
                effect->pollMeters(record);
                m.update(record, frameAt, 144);
                record = ZRPanelMeter{};
            }
        }
        float lowest = 0;
        for (int64_t k = m.written - 60; k < m.written; ++k)
            lowest = std::min(lowest, m.point(MeterModel::kInput, k));
        EXPECT_NEAR(lowest, -18, 0.5f) << hz << " Hz: the last half second of the history";
    }
}

TEST(HistorySpan, WindowsAndBucketSizes)
{
    // Windows hold 120 points per second, no fewer than 2 and no more than 2392. The bucket sizes
    // fit 2 * points / width rounded up, about two buckets per unit of width: 2 * 1200 / 688 =
    // 3.49 gives 4, and 2 * 2392 / 200 = 23.92 gives 24.
    const struct {
        float window, width;
        int points, bucket;
    } rows[] = {
        {2, 688, 240, 1}, {5, 688, 600, 2}, {10, 688, 1200, 4}, {20, 688, 2392, 7},
        {20, 200, 2392, 24}, {0, 688, 2, 1}, {1e9f, 688, 2392, 7},
    };
    for (const auto& r : rows) {
        const HistorySpan s = historySpan(r.window, r.width);
        EXPECT_EQ(s.points, r.points) << r.window;
        EXPECT_EQ(s.bucket, r.bucket) << r.window << " " << r.width;
        EXPECT_NEAR(s.pxPerPoint, double(r.width) / r.points, 1e-9);
    }
}

// A display of 688 x 476 drawn at the origin with 2 device pixels per unit.
class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        rec.loadFonts();
    }

    void draw(const Values& v, bool splitLR = false)
    {
        rec.clear();
        rec.beginFrame(800, 600, 2);
        drawDisplay(rec.vg(), v, body, m, splitLR, 2, nullptr, nullptr);
        rec.endFrame();
    }

    // A full ring at rest with one loud point.
    void fillHistory(int64_t points, int64_t spike)
    {
        // Writes the model's state directly instead of feeding it records. The history is drawn
        // only while live is set, and written decides how much of the ring counts as recorded;
        // pending is left as it was.
        m.live = true;
        m.written = points;
        for (auto& row : m.history)
            std::fill(std::begin(row), std::end(row), kRestDb);
        // The spike is given as a running point number and wrapped to its slot in the ring. 0 dB
        // is the top of the plot, so it stands out from the resting points in each row.
        for (int r = 0; r < MeterModel::kRowCount; ++r)
            m.history[r][spike % kHistoryLength] = 0;
    }

    // Picks calls out by exact colour, alpha included, because layers share a hue: the area under
    // the curve is white at 0.06 and the history's at 0.09. The pointers refer to the recorder's
    // calls, so use them before the next draw().
    std::vector<const DrawCall*> find(DrawCall::Kind kind, const NVGcolor& color) const
    {
        std::vector<const DrawCall*> out;
        for (const DrawCall* c : rec.of(kind))
            if (sameColor(c->color(), color))
                out.push_back(c);
        return out;
    }

    // Anything but exactly one match is recorded as a failure without stopping the test. With
    // several the first comes back, with none a null pointer.
    const DrawCall* one(DrawCall::Kind kind, const NVGcolor& color) const
    {
        const auto found = find(kind, color);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : found[0];
    }

    static NVGcolor accent(int alpha)
    {
        const auto& a = corvanetheme::currentPalette()->accent;
        return nvgRGBA(uint8_t(a.r), uint8_t(a.g), uint8_t(a.b), uint8_t(alpha));
    }

    RecordingRenderer rec;
    const Body body = Body::ofSize(760, 476);
    MeterModel m;
};

Values settings(std::initializer_list<std::pair<unsigned, float>> pairs)
{
    // A base of ratio 2, knee 6 and range 60, over which the given address and value pairs are
    // laid; a pair for the same address wins.
    Values v;
    v.v[1] = 2;
    v.v[4] = 6;
    v.v[9] = 60;
    for (auto [a, x] : pairs)
        v.v[a] = x;
    return v;
}

TEST_F(Display, TheCurveFollowsTheGainLaw)
{
    const struct {
        float threshold, ratio, knee, range, style, autoGain;
    } rows[] = {
        {-20, 4, 0, 60, 0, 1}, {-30, 2, 12, 60, 0, 0}, {-40, 100, 6, 20, 0, 1}, {-24, 2, 0, 60, 7, 0},
        {-10, 3, 20, 60, 3, 1},
    };
    for (const auto& r : rows) {
        const Values v = settings({{0, r.threshold}, {1, r.ratio}, {4, r.knee}, {9, r.range}, {12, r.style},
                                   {14, r.autoGain}});
        draw(v);
        const DrawCall* area = one(DrawCall::kFill, nvgRGBAf(1, 1, 1, 0.06f));
        ASSERT_TRUE(area);
        for (const float in : {-60.0f, -45.0f, -30.0f, -20.0f, -10.0f, -5.0f, 0.0f}) {
            // The expected output comes from the same gain functions the panel uses, so this
            // checks the drawing and not the law. First row at -20 dB: no reduction yet and 15 dB
            // of makeup give -5 dB, which lies at x = 40 / 60 * 688 = 458.67 and y = 5 / 60 * 476
            // = 39.67.
            const float out = in + staticGainDb(v, in) + effectiveMakeupDb(v);
            const float x = (in + 60) / 60 * 688;
            const float y = std::clamp(-out, 0.0f, 60.0f) / 60 * 476;
            // Looks for a vertex at the point itself, not for a line passing near it, so the
            // curve's samples have to include these inputs.
            bool found = false;
            for (const NVGvertex& p : area->fillPaths.at(0))
                found = found || (std::fabs(p.x - x) < 0.01f && std::fabs(p.y - y) < 0.01f);
            EXPECT_TRUE(found) << r.threshold << " " << r.ratio << " input " << in << " at (" << x << ", " << y << ")";
        }
        const DrawCall* curve = one(DrawCall::kStroke, nvgRGBAf(1, 1, 1, 0.96f));
        ASSERT_TRUE(curve);
        EXPECT_FLOAT_EQ(curve->strokeWidth, 2);
    }
}

TEST_F(Display, ThresholdCeilingAndKneeHandle)
{
    // Threshold -30 at ratio 100 with auto makeup: the threshold point is (344, 0).
    const Values v = settings({{0, -30}, {1, 100}, {4, 0}, {14, 1}});
    draw(v);
    const auto lines = find(DrawCall::kStroke, accent(110));
    ASSERT_EQ(lines.size(), 2u);
    const testsupport::Box vertical = lines[0]->box();
    EXPECT_NEAR(vertical.x0, 343.5f, 1e-3f);  // snapped to whole device pixels, 1 unit wide
    EXPECT_NEAR(vertical.x1, 344.5f, 1e-3f);
    EXPECT_NEAR(vertical.height(), 476, 1e-3f);
    // Dashes 5 long every 9 from x = 0, the last one cut at the plot's edge.
    const auto& dashes = lines[1]->strokePaths;
    ASSERT_EQ(dashes.size(), 77u);  // ceil(688 / 9)
    for (size_t i = 0; i < dashes.size(); ++i) {
        testsupport::Box b;
        for (const NVGvertex& p : dashes[i])
            b.add(p.x, p.y);
        EXPECT_NEAR(b.x0, 9.0f * i, 1e-3f);
        EXPECT_NEAR(b.x1, std::min(688.0f, 9.0f * i + 5), 1e-3f);
        EXPECT_NEAR(b.y0 + b.y1, 0, 1e-3f);  // centred on y = 0
    }

    const auto& palette = *corvanetheme::currentPalette();
    const DrawCall* ceiling = one(DrawCall::kStroke, nvgRGBA(uint8_t(palette.rose.r), uint8_t(palette.rose.g),
                                                             uint8_t(palette.rose.b), 190));
    ASSERT_TRUE(ceiling);
    EXPECT_NEAR(ceiling->box().y0, 0.5f, 1e-3f);  // 1.5 units = 3 pixels: centred in a pixel at 1.25
    EXPECT_NEAR(ceiling->box().y1, 2.0f, 1e-3f);

    const DrawCall* handle = one(DrawCall::kFill, nvgRGBA(uint8_t(palette.grid.r), uint8_t(palette.grid.g),
                                                          uint8_t(palette.grid.b), 158));
    ASSERT_TRUE(handle);
    const ui::Rect r = kneeHandleRect(v, body);
    EXPECT_NEAR(handle->box().x0, r.x, 1e-3f);
    EXPECT_NEAR(handle->box().y0, r.y, 1e-3f);
    EXPECT_NEAR(handle->box().width(), 22, 1e-3f);
    EXPECT_NEAR(handle->box().height(), 56, 1e-3f);
    EXPECT_TRUE(one(DrawCall::kStroke, accent(255)));
}

TEST_F(Display, HistorySpansTheWindowAndScrollsByWholeDevicePixels)
{
    for (int w = 0; w < 4; ++w) {
        m.window = kWindows[w];
        const HistorySpan span = historySpan(m.window, 688);
        // 5000 points are more than the longest window shows, so the trace has to reach across the
        // whole plot at each setting.
        fillHistory(5000, 4990);
        draw(settings({}));
        const DrawCall* area = one(DrawCall::kFill, nvgRGBAf(1, 1, 1, 0.09f));
        ASSERT_TRUE(area);
        const testsupport::Box b = area->box();
        // The oldest bucket lies just left of the plot: N points plus up to three buckets.
        EXPECT_LE(b.x0, 0) << m.window;
        // For the 20 s window this allows 4 * 7 * 688 / 2392, about 8 units, beyond the left edge.
        EXPECT_GE(b.x0, -4 * span.bucket * span.pxPerPoint) << m.window;
        EXPECT_NEAR(b.x1, 688, 1e-3f);
    }

    // Younger than the ring: the trace starts where the history does.
    m.window = 20;
    fillHistory(100, 50);
    draw(settings({}));
    // A point is 688 / 2392 = 0.288 units wide here, so 100 points start near x = 659. The
    // tolerance is one bucket, about 2 units.
    const HistorySpan span = historySpan(20, 688);
    EXPECT_NEAR(one(DrawCall::kFill, nvgRGBAf(1, 1, 1, 0.09f))->box().x0, 688 - 100 * span.pxPerPoint,
                span.bucket * span.pxPerPoint);

    // The spike's vertex moves by whole device pixels (0.5 units) as the pending part grows.
    m.window = 5;
    fillHistory(3000, 2900);
    float firstX = 0;
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
        // At 5 s a point is 688 / 600 = 1.147 units wide, so a pending part of 0.9 shifts the
        // trace by about one unit, or two device pixels. That is enough for at least one visible
        // step within the ten frames.
        m.pending = i / 10.0;
        draw(settings({}));
        float spikeX = 0;
        float top = 1e9f;
        // All other points rest at the bottom, so the vertex with the smallest y belongs to the
        // spike. The strict comparison keeps the first of several equally high ones.
        for (const NVGvertex& p : one(DrawCall::kFill, nvgRGBAf(1, 1, 1, 0.09f))->fillPaths.at(0))
            if (p.y < top) {
                top = p.y;
                spikeX = p.x;
            }
        EXPECT_NEAR(top, 0, 1e-3f);
        if (i == 0)
            firstX = spikeX;
        const float shiftPixels = (firstX - spikeX) * 2;
        EXPECT_NEAR(shiftPixels, std::round(shiftPixels), 1e-3f) << m.pending;
        // Without this a trace that never scrolled would pass, since a shift of 0 is a whole
        // number too.
        moved = moved || shiftPixels >= 1;
    }
    EXPECT_TRUE(moved);
}

TEST_F(Display, TracesWithAndWithoutSplitLR)
{
    fillHistory(3000, 2990);
    const NVGcolor right = nvgRGB(118, 186, 222);
    const struct {
        bool split;
        NVGcolor color;
        float width;
    } traces[] = {
        {true, accent(90), 1},
        {true, nvgTransRGBA(right, 90), 1},
        {true, accent(225), 1.6f},
        {true, nvgTransRGBA(right, 225), 1.6f},
        {false, nvgRGBAf(1, 1, 1, 0.28f), 1},
        {false, accent(220), 1.6f},
    };
    for (const bool split : {true, false}) {
        draw(settings({}), split);
        for (const auto& t : traces) {
            const auto found = find(DrawCall::kStroke, t.color);
            // Each colour must occur exactly once in its own mode and not at all in the other, so
            // a leftover trace fails as well as a missing one.
            ASSERT_EQ(found.size(), t.split == split ? 1u : 0u) << split;
            if (!found.empty()) {
                EXPECT_FLOAT_EQ(found[0]->strokeWidth, t.width);
            }
        }
        EXPECT_EQ(rec.texts().size(), split ? 8u : 6u);  // five level labels, the knee label, L and R
    }

    // The ring still holds its points; clearing the flag alone must hide them.
    m.live = false;  // the panel is not live: no history at all
    draw(settings({}));
    EXPECT_TRUE(find(DrawCall::kFill, nvgRGBAf(1, 1, 1, 0.09f)).empty());
}

}  // namespace
}  // namespace corvane::app::panels::comp
