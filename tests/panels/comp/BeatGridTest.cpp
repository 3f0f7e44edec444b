// The beat grid: the slot reader's give-up case, the choice of snapshot, stamping (and its
// reset case), and the lines and labels drawn for signatures, zooms, loops and jumps.
#include "panels/PanelContext.h"
#include "panels/comp/BeatGrid.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvane::app::panels {
namespace {

using testsupport::DrawCall;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPoint = 1.0 / 120;

QVKBeatTransport playing(double bar, double barsPerSecond, double at, int num = 4, int den = 4)
{
    return {1, 1, num, den, 120, bar, barsPerSecond, at, at};
}

TEST(BeatRead, CopiesAStableSlotAndGivesUpOnAWriteInProgress)
{
    QVKBeatSlot slot{};
    slot.sequence = 4;
    slot.transport = playing(3.5, 0.5, 10);
    QVKBeatTransport out{};
    EXPECT_EQ(qvk_beat_read(&slot, &out), 1);
    EXPECT_EQ(out.bar, 3.5);
    EXPECT_EQ(out.writeTime, 10);

    slot.sequence = 5;  // a writer that never finishes
    slot.transport.bar = 99;
    EXPECT_EQ(qvk_beat_read(&slot, &out), 0);
    EXPECT_EQ(out.bar, 3.5) << "left as it was";
    EXPECT_EQ(qvk_beat_read(nullptr, &out), 0);
    EXPECT_EQ(qvk_beat_read(&slot, nullptr), 0);
}

// A context over two slots at frame time `now`, with the two grid options.
struct Frame {
    explicit Frame(double now, float grid = -1, float source = -1)
    {
        for (float& v : callbacks.viewOptions)
            v = -1;
        callbacks.viewOptions[11] = grid;
        callbacks.viewOptions[12] = source;
        callbacks.beats = slots;
        ctx.callbacks = &callbacks;
        ctx.time = now;
    }
    ZRPanelCallbacks callbacks{};
    QVKBeatSlot slots[2] = {};
    PanelContext ctx;
};

TEST(BeatGrid, CandidateChoiceAndSource)
{
    const double now = 100;
    const QVKBeatTransport hostPlaying = playing(1, 0.5, now - 0.1);
    QVKBeatTransport hostStopped = hostPlaying;
    hostStopped.playing = 0;
    QVKBeatTransport clockPlaying = playing(7, 0.5, now - 0.1);
    const QVKBeatTransport stale = playing(9, 0.5, now - 0.5);  // written 0.5 s ago: not used
    const QVKBeatTransport none{};
    const struct {
        const char* what;
        QVKBeatTransport host, clock;
        float source;
        double bar;  // of the chosen snapshot; NaN: none
    } rows[] = {
        {"host playing", hostPlaying, none, 0, 1},
        {"a playing clock beats a stopped host", hostStopped, clockPlaying, 0, 7},
        {"two playing: the host", hostPlaying, clockPlaying, 0, 1},
        {"stopped host over nothing", hostStopped, none, 0, 1},
        {"stale host", stale, none, 0, kNaN},
        {"Host source ignores the clock", hostStopped, clockPlaying, 1, 1},
        {"MIDI Clock source ignores the host", hostPlaying, none, 2, kNaN},
        {"MIDI Clock source reads the clock", hostPlaying, clockPlaying, 2, 7},
    };
    for (const auto& r : rows) {
        Frame f(now, -1, r.source);
        f.slots[0].transport = r.host;
        f.slots[1].transport = r.clock;
        PanelBeatGrid g;
        g.begin(f.ctx);
        if (std::isnan(r.bar)) {
            EXPECT_EQ(g.transport.valid, 0) << r.what;
            EXPECT_EQ(g.transport.numerator, 4) << r.what;
        } else {
            EXPECT_EQ(g.transport.bar, r.bar) << r.what;
        }
        EXPECT_EQ(g.now, now);
    }
    Frame f(now, 2.6f);
    f.ctx.callbacks = nullptr;
    PanelBeatGrid g;
    g.begin(f.ctx);
    EXPECT_EQ(g.mode, PanelBeatGrid::kAuto);
    EXPECT_EQ(g.transport.valid, 0);
    Frame beats(now, 2.4f);
    g.begin(beats.ctx);
    EXPECT_EQ(g.mode, PanelBeatGrid::kBeats);
    Frame off(now, 40);
    g.begin(off.ctx);
    EXPECT_EQ(g.mode, PanelBeatGrid::kOff);
}

// Plays `points` history points at 120 per second as the panel would: one frame per point,
// the snapshot written at the frame's time.
void play(PanelBeatGrid& g, int64_t points, double barsPerSecond, int num = 4, int den = 4, double startBar = 0)
{
    for (int64_t i = 0; i < points; ++i) {
        const int64_t k = g.stamped;
        g.now = double(k) * kPoint;
        g.transport = playing(startBar + g.now * barsPerSecond, barsPerSecond, g.now, num, den);
        g.stamp(k + 1, kPoint);
    }
}

struct Lines {
    int bars = 0;
    int beats = 0;
    int subdivisions = 0;
    std::vector<float> barX;
};

// Draws the whole stamped history with point `last` at x = 1000 and reads the three passes
// back by their alpha.
Lines draw(PanelBeatGrid& g, testsupport::RecordingRenderer& rec, double pxPerPoint, bool labels = true,
           int64_t span = 1000000)
{
    rec.clear();
    rec.beginFrame(1100, 400, 1);
    g.draw(rec.vg(), g.stamped - 1, span, 1000, pxPerPoint, 0, 1000, 0, 300, 1, nvgRGB(212, 178, 118), 4,
           nvgRGBAf(1, 1, 1, 0.4f), labels);
    rec.endFrame();
    Lines l;
    for (const DrawCall* c : rec.fills()) {
        const int n = int(c->fillPaths.size());
        const float a = c->color().a;
        if (std::fabs(a - 0.4f) < 1e-3f) {
            l.bars = n;
            for (const auto& path : c->fillPaths) {
                testsupport::Box b;
                for (const NVGvertex& v : path)
                    b.add(v.x, v.y);
                l.barX.push_back((b.x0 + b.x1) / 2);
            }
        } else if (std::fabs(a - 0.16f) < 1e-3f) {
            l.beats = n;
        } else if (std::fabs(a - 0.07f) < 1e-3f) {
            l.subdivisions = n;
        }
    }
    return l;
}

class Grid : public ::testing::Test {
protected:
    void SetUp() override { rec.loadFonts(); }
    testsupport::RecordingRenderer rec;
    PanelBeatGrid g;
};

TEST_F(Grid, FourFourAt120Bpm)
{
    play(g, 4 * 240 + 2, 0.5);  // four bars and two points: a bar is 240 points
    const Lines l = draw(g, rec, 1);
    // Bar starts at points 240, 480, 720 and 960; the one at point 0 has no step before it.
    EXPECT_EQ(l.bars, 4);
    EXPECT_EQ(l.beats, 4 * 3);
    EXPECT_EQ(l.subdivisions, 4 * 4 * 3);  // 60 units a beat: four subdivisions
    ASSERT_EQ(l.barX.size(), 4u);
    EXPECT_NEAR(l.barX[0], 999, 0.01f);  // newest first
    EXPECT_NEAR(l.barX[1], 759, 0.01f);
    ASSERT_EQ(g.labelCount, 4);
    EXPECT_EQ(g.labels[0].bar, 5);
    EXPECT_EQ(g.labels[3].bar, 2);
    EXPECT_EQ(rec.texts().size(), 3u);  // "5" would reach past the right edge

    EXPECT_EQ(draw(g, rec, 1, false).bars, 4);
    EXPECT_TRUE(rec.texts().empty());

    g.mode = PanelBeatGrid::kBars;
    const Lines bars = draw(g, rec, 1);
    EXPECT_EQ(bars.beats + bars.subdivisions, 0);
    g.mode = PanelBeatGrid::kBeats;
    const Lines beats = draw(g, rec, 1);
    EXPECT_EQ(beats.beats, 12);
    EXPECT_EQ(beats.subdivisions, 0);
    g.mode = PanelBeatGrid::kOff;
    draw(g, rec, 1);
    EXPECT_TRUE(rec.calls().empty());
}

TEST_F(Grid, SubdivisionsFollowTheSignature)
{
    const struct {
        int num, den;
        double barsPerSecond;
        int subdivisionsPerBeat;
    } rows[] = {
        {6, 8, 1 / 2.4, 2},   // 48 units a beat would allow four, but eighths get two at most
        {4, 16, 1 / 2.4, 1},  // sixteenths: no subdivisions
        {3, 4, 1 / 1.5, 4},   // 60 units a beat
        {4, 4, 1.0, 2},       // 30 units a beat
        {4, 4, 2.0, 1},       // 15 units a beat: beats only
    };
    for (const auto& r : rows) {
        PanelBeatGrid grid;
        play(grid, int64_t(std::lround(2 * 120 / r.barsPerSecond)) + 2, r.barsPerSecond, r.num, r.den);
        const Lines l = draw(grid, rec, 1);
        EXPECT_EQ(l.bars, 2) << r.num << "/" << r.den;
        EXPECT_EQ(l.beats, 2 * (r.num - 1)) << r.num << "/" << r.den;
        EXPECT_EQ(l.subdivisions, 2 * r.num * (r.subdivisionsPerBeat - 1)) << r.num << "/" << r.den;
    }
}

TEST_F(Grid, StridesWhenZoomedOut)
{
    play(g, 4000, 0.5);  // bars of 240 points, 16.7 bars
    const struct {
        double pxPerPoint;
        int barStride;
        int labelStride;
    } rows[] = {
        {0.1, 1, 2},         // 24 units a bar: labels need 28
        {3.0 / 240, 2, 16},  // 3 units a bar: lines need 4
        {1.0 / 240, 4, 32},
    };
    for (const auto& r : rows) {
        const Lines l = draw(g, rec, r.pxPerPoint);
        const double pxPerBar = r.pxPerPoint * 240;
        ASSERT_GE(l.barX.size(), 2u) << r.pxPerPoint;
        EXPECT_NEAR(l.barX[0] - l.barX[1], pxPerBar * r.barStride, 0.01) << r.pxPerPoint;
        EXPECT_EQ(l.bars, 16 / r.barStride) << r.pxPerPoint;
        EXPECT_EQ(g.labelCount, 16 / r.labelStride) << r.pxPerPoint;
        for (int i = 0; i < g.labelCount; ++i)
            EXPECT_EQ((g.labels[i].bar - 1) % r.labelStride, 0) << r.pxPerPoint;
    }
}

// Writes the ring directly: point k gets positions[k].
void fill(PanelBeatGrid& g, const std::vector<double>& positions)
{
    for (size_t k = 0; k < positions.size(); ++k)
        g.ring[k] = {positions[k], 4, 4};
    g.stamped = int64_t(positions.size());
}

void append(std::vector<double>& positions, double from, int count)
{
    for (int i = 0; i < count; ++i)
        positions.push_back(from + i / 240.0);
}

TEST_F(Grid, LoopsJumpsStopsAndPreRoll)
{
    const struct {
        const char* what;
        double resumeAt;  // after 300 points from 2.2 (crossing bar start 3.0 at point 192)
        int gap;          // points without a position before resuming
        int bars;
    } rows[] = {
        {"loop back into a bar", 1.05, 0, 1},
        {"loop back to a bar start", 2.0, 0, 2},
        {"jump half a bar ahead, then on over 4.0", 3.95, 0, 2},
        {"stop and start again", 3.5, 20, 1},
    };
    for (const auto& r : rows) {
        PanelBeatGrid grid;
        std::vector<double> p;
        append(p, 2.2, 300);
        p.insert(p.end(), size_t(r.gap), kNaN);
        append(p, r.resumeAt, 100);
        fill(grid, p);
        EXPECT_EQ(draw(grid, rec, 1).bars, r.bars) << r.what;
        EXPECT_EQ(int(rec.texts().size()), r.bars) << r.what;
    }

    // A loop to a bar start six points after a bar line: the older label would touch the
    // newer one and is dropped.
    std::vector<double> p;
    append(p, 2.9, 30);  // crosses 3.0 at point 24
    append(p, 2.0, 50);
    fill(g, p);
    EXPECT_EQ(draw(g, rec, 1).bars, 2);
    EXPECT_EQ(g.labelCount, 2);
    EXPECT_EQ(rec.texts().size(), 1u);

    // Pre-roll: the bar from -1 to 0 is bar "0"; labels count bars from 1.
    PanelBeatGrid preRoll;
    play(preRoll, 481, 0.5, 4, 4, -1.5);
    draw(preRoll, rec, 1);
    ASSERT_EQ(preRoll.labelCount, 2);
    EXPECT_EQ(preRoll.labels[0].bar, 1);  // position 0.0
    EXPECT_EQ(preRoll.labels[1].bar, 0);  // position -1.0
}

TEST_F(Grid, StampingStoppedTransportsAndTheResetCase)
{
    g.now = 10;
    g.transport = playing(0, 0.5, 10);
    g.transport.playing = 0;
    g.stamp(50, kPoint);
    EXPECT_EQ(g.stamped, 50);
    EXPECT_TRUE(std::isnan(g.ring[49].position)) << "stopped: no position";
    EXPECT_EQ(g.ring[49].numerator, 4);

    g.transport = playing(2, 0.5, 10, 3, 255);  // a denominator beyond 64 reads as 4
    g.stamp(60, kPoint);
    EXPECT_DOUBLE_EQ(g.ring[59].position, 2);
    EXPECT_DOUBLE_EQ(g.ring[50].position, 2 - 9 * kPoint * 0.5);
    EXPECT_EQ(g.ring[59].numerator, 3);
    EXPECT_EQ(g.ring[59].denominator, 4);

    g.transport = playing(2, 0.5, 9.4);  // written 0.6 s before the frame: too old for every point
    g.stamp(61, kPoint);
    EXPECT_TRUE(std::isnan(g.ring[60].position));

    // The count went back: everything before the new last point is cleared and only that
    // point is stamped.
    g.transport = playing(5, 0.5, 10);
    g.stamp(40, kPoint);
    EXPECT_EQ(g.stamped, 40);
    EXPECT_DOUBLE_EQ(g.ring[39].position, 5);
    for (int k = 0; k < 39; ++k)
        EXPECT_TRUE(std::isnan(g.ring[k].position)) << k;
    EXPECT_EQ(g.ring[30].numerator, 4) << "signature bytes are left alone";
    EXPECT_DOUBLE_EQ(g.ring[59].position, 2) << "entries past the count stay";

    // More than half a ring skipped: the same.
    g.stamp(40 + 5000, kPoint);
    EXPECT_EQ(g.stamped, 5040);
    EXPECT_TRUE(std::isnan(g.ring[(5038) & 8191].position));
    EXPECT_DOUBLE_EQ(g.ring[5039 & 8191].position, 5);

    // Without a ring nothing is stamped or drawn.
    PanelBeatGrid broken;
    delete[] broken.ring;
    broken.ring = nullptr;
    broken.capacity = 0;
    broken.transport = playing(0, 0.5, 0);
    broken.stamp(10, kPoint);
    EXPECT_EQ(broken.stamped, 0);
    EXPECT_EQ(draw(broken, rec, 1).bars, 0);
}

}  // namespace
}  // namespace corvane::app::panels
