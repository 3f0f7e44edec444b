// The compressor panel as a whole: the 23 items it hands the dock, the knee handle's drag
// and reset, the meter block press, and frames through the effect's entry points.
#include "compressor/CompressorEffect.h"
#include "panels/comp/CompressorPanel.h"
#include "panels/comp/SharedMeters.h"
#include "panels/comp/Values.h"
#include "tests/panels/comp/CompHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace corvane::app::panels::test {
namespace {

// One frame's context over persistent state, as PanelFrame builds it, without drawing: for
// reading what the panel hands the dock.
struct DirectFrame {
    DirectFrame()
    {
        for (int row = 0; row < ZRCompressorParamCountGet(); ++row) {
            const ZRCompressorParamInfo* info = ZRCompressorParamInfoAt(unsigned(row));
            host.values[info->address] = info->defaultValue;
        }
    }

    const std::vector<DockItem>& run()
    {
        items.clear();
        PanelContext ctx;
        ctx.locals = &locals;
        ctx.activeId = &activeId;
        ctx.anchors = &anchors;
        ctx.items = &items;
        ctx.callbacks = &host.callbacks;
        ctx.published = comp::compressorPublished;
        ctx.defaultValue = comp::compressorDefault;
        ctx.live = true;
        ctx.time = 1;
        ctx.width = 760;  // the design body
        ctx.bodyHeight = 476;
        drawPanelCompressor(ctx);
        EXPECT_EQ(ctx.dockInsetRight, 72);
        return items;
    }

    // Calls an item's callable on a fresh context and answers the value it performed.
    float performed(const DockItem& item, float position)
    {
        // This context gets no locals, items or anchors: an item's callable may depend only on the
        // host callbacks, the published values and the defaults, not on pointers into the frame
        // that built it.
        PanelContext ctx;
        ctx.callbacks = &host.callbacks;
        ctx.published = comp::compressorPublished;
        ctx.defaultValue = comp::compressorDefault;
        // Drops the edits of earlier items, so the search below can find only what this item sent.
        host.edits.clear();
        if (item.onChange)
            item.onChange(ctx, position);
        if (item.onPress)
            item.onPress(ctx);
        // For a list the position serves as the choice's index, so 3.0 picks choice 3.
        if (item.onChoose)
            item.onChoose(ctx, int(position));
        // Phase 1 is the edit that carries a value, between the begin (0) and the end (2) of a
        // gesture. The first one found is the answer.
        for (const testsupport::HostEdit& e : host.edits)
            if (e.phase == 1)
                return e.value;
        // NaN fails every EXPECT_NEAR, so an item that sent no value shows up as a failure and
        // cannot pass for 0.
        return std::nanf("");
    }

    testsupport::RecordingHost host;
    LocalStore locals;
    std::string activeId;
    std::vector<PanelContext::MenuAnchor> anchors;
    std::vector<DockItem> items;
};

TEST(CompressorPanel, TheTwentyThreeDockItems)
{
    DirectFrame f;
    f.host.values[0] = -20;
    f.host.values[1] = 4;
    f.host.values[12] = 2;
    const struct {
        int kind;
        const char* id;
        const char* label;
        int groupKey;
        const char* page;  // group, or for the detector items the title
        const char* text;
        float position;    // knobs: at the value; -1 for toggles and lists
        float defaultPosition;
        float performedAtHalf;  // the value the item sends for position 0.5 (lists: item 3)
    } rows[] = {
        {0, "comp.THRESHOLD", "THRESHOLD", 0, "DYNAMICS", "-20.0 dB", 2.0f / 3, 1, -30},
        {0, "comp.RATIO", "RATIO", 0, "DYNAMICS", "4.0:1", 0.30103f, 0.150515f, 10},
        {2, "comp.style", "STYLE", 0, "DYNAMICS", "Punch", -1, -1, 3},
        {0, "comp.ATTACK", "ATTACK", 0, "DYNAMICS", "10 ms", 0.702492f, 0.702492f, 1.118034f},
        {0, "comp.RELEASE", "RELEASE", 0, "DYNAMICS", "100 ms", 0.482048f, 0.482048f, 111.8034f},
        {1, "comp.autoRelease", "AUTO REL", 0, "DYNAMICS", "AUTO", -1, -1, 1},
        {0, "comp.KNEE", "KNEE", 1, "SHAPE", "6.0 dB", 6.0f / 72, 6.0f / 72, 36},
        {0, "comp.RANGE", "RANGE", 1, "SHAPE", "60.0 dB", 1, 1, 30},
        {0, "comp.LOOKAHEAD", "LOOKAHEAD", 1, "SHAPE", "0.0 ms", 0, 0, 10},
        {0, "comp.HOLD", "HOLD", 1, "SHAPE", "0 ms", 0, 0, 250},
        {0, "comp.IN", "IN", 2, "OUTPUT", "+0.0 dB", 0.5f, 0.5f, 0},
        {0, "comp.MAKEUP", "MAKEUP", 2, "OUTPUT", "+0.0 dB", 0.5f, 0.5f, 0},
        {1, "comp.autoGain", "AUTO GAIN", 2, "OUTPUT", "AUTO", -1, -1, 1},
        {0, "comp.OUT", "OUT", 2, "OUTPUT", "+0.0 dB", 0.5f, 0.5f, 0},
        {0, "comp.MIX", "MIX", 2, "OUTPUT", "100%", 0.5f, 0.5f, 100},
        {0, "comp.DRY", "DRY", 2, "OUTPUT", "OFF", 0, 0, -12},
        {1, "comp.det.hp", "HIGH PASS", 3, "DETECTOR", "HP", -1, -1, 1},
        {0, "comp.det.hpFreq", "HP FREQ", 3, "DETECTOR", "100 Hz", 0.232990f, 0.232990f, 632.4555f},
        {1, "comp.det.lp", "LOW PASS", 3, "DETECTOR", "LP", -1, -1, 1},
        {0, "comp.det.lpFreq", "LP FREQ", 3, "DETECTOR", "8.0 kHz", 0.867339f, 0.867339f, 632.4555f},
        {1, "comp.det.listen", "DETECTOR", 3, "DETECTOR", "LISTEN", -1, -1, 1},
        {0, "comp.det.link", "STEREO LINK", 3, "DETECTOR", "100 %", 1, 1, 50},
        {2, "comp.det.mode", "DETECTION", 3, "DETECTOR", "Stereo", -1, -1, 3},
    };
    const std::vector<DockItem> items = f.run();
    ASSERT_EQ(items.size(), std::size(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        const DockItem& item = items[i];
        const auto& r = rows[i];
        EXPECT_EQ(item.kind, r.kind) << r.id;
        EXPECT_EQ(item.id, r.id);
        EXPECT_EQ(item.label, r.label) << r.id;
        EXPECT_EQ(item.groupKey, r.groupKey) << r.id;
        EXPECT_EQ(r.groupKey == 3 ? item.title : item.group, r.page) << r.id;
        EXPECT_EQ(item.valueText, r.text) << r.id;
        EXPECT_TRUE(item.enabled) << r.id;
        if (r.kind == DockItem::kKnob) {
            EXPECT_NEAR(item.position, r.position, 1e-4f) << r.id;
            EXPECT_NEAR(item.defaultPosition, r.defaultPosition, 1e-4f) << r.id;
            ASSERT_EQ(item.params.size(), 1u) << r.id;
        } else {
            EXPECT_TRUE(item.params.empty()) << r.id;
        }
        const float sent = f.performed(item, r.kind == DockItem::kList ? 3.0f : 0.5f);
        EXPECT_NEAR(sent, r.performedAtHalf, std::fabs(r.performedAtHalf) * 1e-4f + 1e-4f) << r.id;
    }
    EXPECT_EQ(items[2].selected, 2);
    EXPECT_EQ(items[2].choices.size(), 8u);
    EXPECT_EQ(items[22].choices, (std::vector<std::string>{"Stereo", "Mid", "Side", "Mid-biased", "Side-biased"}));
    EXPECT_EQ(f.run().size(), 23u) << "every frame";
}

TEST(CompressorPanel, AutoMakeupDetectionRoundingAndToggleStates)
{
    DirectFrame f;
    f.host.values[0] = -20;
    f.host.values[1] = 4;
    f.host.values[4] = 0;
    f.host.values[14] = 1;
    f.host.values[26] = 2.5f;  // halves go away from zero
    f.host.values[20] = 1;
    const std::vector<DockItem> items = f.run();
    const DockItem& makeup = items[11];
    // With auto gain on, the makeup knob is disabled but shows the computed gain. At -20 dB, 4:1
    // and no knee a 0 dB input loses 20 * (1 - 1/4) = 15 dB, so the makeup is +15 dB and the knob
    // stands at (15 + 24) / 48 = 0.8125.
    EXPECT_FALSE(makeup.enabled);
    EXPECT_NEAR(makeup.position, (15.0f + 24) / 48, 1e-4f);
    EXPECT_EQ(makeup.valueText, "+15.0 dB");
    EXPECT_TRUE(items[12].on);
    // Address 20 switches the high pass alone; the low pass toggle has to stay off.
    EXPECT_TRUE(items[16].on);
    EXPECT_FALSE(items[18].on);
    // 2.5 selects entry 3. Rounding halves to even would give 2, which is "Side".
    EXPECT_EQ(items[22].selected, 3);
    EXPECT_EQ(items[22].valueText, "Mid-biased");
}

// AUTO REL read off under the styles that release automatically anyway (the bug). What is in
// effect is shown: on, and not the user's to change, as MAKEUP under Auto Gain.
TEST(CompressorPanel, AutoReleaseShowsWhatTheStyleForces)
{
    DirectFrame f;
    const struct {
        float style;
        float autoRelease;
        bool on, enabled;
    } rows[] = {
        {0, 0, false, true}, {0, 1, true, true},  // Clean follows the switch
        {1, 0, false, true}, {2, 0, false, true}, {6, 0, false, true}, {7, 1, true, true},
        {3, 0, true, false}, {4, 0, true, false}, {5, 0, true, false},  // Vocal, Mastering, Bus
        {4, 1, true, false}, {4.4f, 0, true, false},
    };
    for (const auto& r : rows) {
        f.host.values[12] = r.style;
        f.host.values[13] = r.autoRelease;
        const DockItem& item = f.run()[5];
        ASSERT_EQ(item.id, "comp.autoRelease");
        EXPECT_EQ(item.on, r.on) << r.style << " " << r.autoRelease;
        EXPECT_EQ(item.enabled, r.enabled) << r.style << " " << r.autoRelease;
        EXPECT_EQ(item.valueText, "AUTO");
    }
}

// The display drawn through the entry points at a host size whose body is the whole design
// area (760 x 476 design units at 1.18 panel units each), after the dock has settled.
class DisplayPress : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.width = 760 * 1.18f;
        p.height = 476 * 1.18f;
        for (int i = 0; i < 3; ++i)
            p.idle();
        // Forgets whatever was recorded while settling, so a test sees only the edits of its own
        // gestures.
        p.host.edits.clear();
    }

    comp::Values values()
    {
        comp::Values v;
        // Asks count() first because indexing the map with a missing address would insert a zero;
        // such an address takes the table's default, not 0.
        for (unsigned a = 0; a < comp::Values::kCount; ++a)
            v.v[a] = p.host.values.count(a) ? p.host.values[a] : comp::compressorDefault(a);
        return v;
    }

    // The knee handle's centre in panel units.
    std::pair<float, float> kneeCentre()
    {
        const ui::Rect r = comp::kneeHandleRect(values(), drawnBody(p.frame().locals));
        return p.toPanel(r.x + r.w / 2, r.y + r.h / 2);
    }
    // Threshold -20 dB, knee 6 dB, drawn, no edits recorded: the knee handle's centre.
    std::pair<float, float> freshKnee()
    {
        p.host.values[0] = -20;
        p.host.values[4] = 6;
        p.idle();
        p.host.edits.clear();
        return kneeCentre();
    }

    void drag(float x, float y, float dx, float dy, bool fine = false, bool doubleClick = false)
    {
        ZRPanelInput press = in::press(x, y, doubleClick);
        press.fine = fine;
        p.draw(press);
        for (int i = 1; i <= 4; ++i) {
            ZRPanelInput hold = in::hold(x + dx * float(i) / 4, y + dy * float(i) / 4);
            hold.fine = fine;
            p.draw(hold);
        }
        p.draw(in::release(x + dx, y + dy));
    }

    CompPanel p;
};

TEST_F(DisplayPress, KneeDragMovesThresholdAndKnee)
{
    const comp::Body body = drawnBody(p.frame().locals);
    ASSERT_NEAR(body.plotWidth(), 688, 1e-3f);
    const float s = 1.18f;
    const float h = body.plotHeight();
    const struct {
        float dx, dy;  // design units
        bool fine;
        float threshold, knee;
    } rows[] = {
        {60, 0, false, -20 + 60 * 60 / 688.0f, 6},  // about 5.23 dB
        {60, 0, true, -20 + 0.2f * 60 * 60 / 688.0f, 6},  // about 1.05 dB
        {0, -h / 4, false, -20, 6 + 18},  // up widens: the whole height is 72 dB
        {2000, 0, false, 0, 6},
        {-2000, -2000, false, -60, 72},
        {0, 2000, false, -20, 0},
    };
    for (const auto& r : rows) {
        const auto [x, y] = freshKnee();
        drag(x, y, r.dx * s, r.dy * s, r.fine);
        EXPECT_NEAR(p.host.values[0], r.threshold, 1e-3f) << r.dx << " " << r.dy;
        EXPECT_NEAR(p.host.values[4], r.knee, 1e-3f) << r.dx << " " << r.dy;
        EXPECT_EQ(p.host.phases(0), "0 1 1 1 1 1 2");  // one gesture from press to release
        EXPECT_EQ(p.host.phases(4), "0 1 1 1 1 1 2");
    }
}

TEST_F(DisplayPress, DoublePressResetsThresholdAndKneeWithoutADrag)
{
    // Both values start away from their defaults of 0 and 6, so the reset is visible.
    p.host.values[0] = -30;
    p.host.values[4] = 20;
    p.idle();
    p.host.edits.clear();
    const auto [x, y] = kneeCentre();
    // The pointer moves 100 units while held after the double press. One value edit per parameter
    // shows that the movement is ignored once the reset has been sent.
    drag(x, y, 100, 100, false, true);
    EXPECT_EQ(p.host.values[0], 0);
    EXPECT_EQ(p.host.values[4], 6);
    EXPECT_EQ(p.host.phases(0), "0 1 2");
    EXPECT_EQ(p.host.phases(4), "0 1 2");
}

TEST_F(DisplayPress, WheelOverTheKneeHandleMovesTheKnee)
{
    const struct {
        float up, right;
        bool fine;
        float knee;
    } rows[] = {
        {1, 0, false, 7}, {-2, 0, false, 4}, {0, 1, false, 7}, {1, 0, true, 6.2f}, {-10, 0, false, 0},
    };
    for (const auto& r : rows) {
        const auto [x, y] = freshKnee();
        ZRPanelInput wheel = in::wheel(x, y, r.up, r.right, r.fine);
        p.draw(wheel);
        EXPECT_NEAR(p.host.values[4], r.knee, 1e-4f) << r.up << " " << r.right << " " << r.fine;
        EXPECT_EQ(p.host.phases(4), "0 1");
        EXPECT_EQ(p.host.phases(0), "");  // the threshold stays
        p.draw(in::press(x, y));          // a press ends the burst; the knee drag it starts ends too
        p.draw(in::release(x, y));
        EXPECT_EQ(p.host.phases(4).substr(0, 5), "0 1 2");
    }
    // Elsewhere on the display the wheel does nothing.
    p.host.edits.clear();
    const auto [ex, ey] = p.toPanel(100, 300);
    p.draw(in::wheel(ex, ey, 3));
    EXPECT_TRUE(p.host.edits.empty());
}

TEST_F(DisplayPress, MeterBlockPressResetsHoldsAndNeverDragsTheKnee)
{
    // Threshold 0 dB puts the knee handle at the plot's right edge, beside the meter block.
    p.host.values[0] = 0;
    ZRPanelMeter loud{};
    loud.valid = 1;
    for (float& peak : loud.peak)
        peak = 1;
    p.idle(&loud);
    auto* meters = static_cast<SharedMeters*>(p.frame().locals.at("comp.meters").get());
    ASSERT_EQ(meters->inputs[0].clip, 1);

    const float px = drawnBody(p.frame().locals).w - 60;
    const auto [x, y] = p.toPanel(px, 20);
    p.host.edits.clear();
    drag(x, y, -200, 100);
    EXPECT_TRUE(p.host.edits.empty());
    EXPECT_EQ(meters->inputs[0].clip, 0);
    EXPECT_EQ(meters->outputs[1].clip, 0);

    // Elsewhere on the display a press does nothing at all.
    const auto [ex, ey] = p.toPanel(100, 300);
    drag(ex, ey, 50, 0);
    EXPECT_TRUE(p.host.edits.empty());
}

TEST(CompressorPanel, TheDockPlacesTheItemsInOrder)
{
    CompPanel p;
    p.idle();
    p.idle();
    const auto& placed = p.frame().dock.placed;
    ASSERT_EQ(placed.size(), 23u);
    EXPECT_EQ(placed.front().id, "comp.THRESHOLD");
    // Six DYNAMICS items come first, so index 6 is the first one of the SHAPE page.
    EXPECT_EQ(placed[6].id, "comp.KNEE");
    EXPECT_EQ(placed.back().id, "comp.det.mode");
    EXPECT_EQ(p.frame().dock.pageNames,
              (std::vector<std::string>{"DYNAMICS", "SHAPE", "OUTPUT", "DETECTOR"}));
    EXPECT_NEAR(p.frame().dock.insetRight, 72 * 1.18f, 1e-3f);

    // The levels stay zero: the valid flag alone has to make the panel ask for another frame.
    ZRPanelMeter m{};
    m.valid = 1;
    EXPECT_TRUE(p.idle(&m)) << "fresh meter data asks for another frame";
}

TEST(CompressorPanel, DrawsThroughTheEffect)
{
    const auto effect = desktop::createEffect();
    // Only lends its recorder and host callbacks here. The panel being drawn is the effect's own,
    // which the effect must also destroy.
    CompPanel p;
    void* panel = effect->createPanel();
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Cleared on each pass, so the checks after the loop look at the third frame alone. Input
        // and meter are null throughout, and drawing has to accept that.
        p.rec.clear();
        p.rec.beginFrame(720, 420, 1);
        effect->drawPanel(panel, p.rec.vg(), 720, 420, nullptr, &p.host.callbacks, nullptr);
        p.rec.endFrame();
    }
    // Also guards the next check, which would pass on an empty recording.
    EXPECT_GT(p.rec.calls().size(), 50u);
    EXPECT_EQ(firstNonFinite(p.rec.calls()), "");
    effect->destroyPanel(panel);
    // A null handle must give 0, meaning no further frame is wanted, with input, callbacks and
    // meter null as well.
    EXPECT_EQ(ZRCompressorPanelDraw(nullptr, p.rec.vg(), 720, 420, nullptr, nullptr, nullptr), 0);
}

// Thin lines missed the device-pixel grid: the host's 0.77 was counted twice, so a 1-unit
// line fell as two half-bright rows at ratio 1 and over three at ratio 2 (the bug). Drawn as
// the editor draws (frame in view points at the screen's ratio, scaled by 0.77, pixelRatio
// ratio x 0.77), every snapped line covers whole device rows or columns: a 1-unit line r
// pixels at ratio r, the 1.5-unit ceiling round(1.5 r), at editor sizes from the default
// to far past the largest scale.
TEST(ThinLines, CoverWholeDevicePixelsAtEverySizeAndRatio)
{
    constexpr float k = 0.77f;
    const auto& palette = *corvanetheme::currentPalette();
    const auto colour = [](const corvanetheme::Color& c, int alpha) {
        return nvgRGBA(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(alpha));
    };
    const struct {
        const char* what;
        NVGcolor color;
        bool horizontal;  // else vertical
        float lineWidth;
        size_t count;
        bool outline;  // a rectangle's outline: its box is the edges and half the stroke
    } lines[] = {
        {"level grid", nvgRGBAf(1, 1, 1, 0.06f), true, 1, 5, false},
        {"ceiling", colour(palette.rose, 190), true, 1.5f, 1, false},
        {"threshold", colour(palette.accent, 110), false, 1, 1, false},  // the vertical one first
        {"knee handle outline", colour(palette.accent, 255), false, 1, 1, true},
    };
    const auto whole = [](float devicePixels) { return std::fabs(devicePixels - std::round(devicePixels)) < 0.01f; };
    for (const float ratio : {1.0f, 2.0f}) {
        for (const auto& [wPt, hPt] : {std::pair{554.0f, 323.0f}, {800.0f, 500.0f}, {1200.0f, 800.0f}, {1600.0f, 1000.0f}}) {
            CompPanel p;
            p.host.values[0] = -30;
            p.host.callbacks.pixelRatio = ratio * k;
            p.rec.clear();
            p.rec.beginFrame(wPt, hPt, ratio);
            nvgScale(p.rec.vg(), k, k);
            const ZRPanelInput input = in::hover(-1, -1);
            ZRCompressorPanelDraw(p.handle, p.rec.vg(), wPt / k, hPt / k, &input, &p.host.callbacks, nullptr);
            p.rec.endFrame();
            for (const auto& line : lines) {
                const std::string what = std::string(line.what) + " at " + std::to_string(int(wPt)) + " x " +
                                         std::to_string(int(hPt)) + ", ratio " + std::to_string(int(ratio));
                std::vector<const DrawCall*> found;
                for (const DrawCall* c : p.rec.strokes())
                    if (c->solid() && testsupport::sameColor(c->color(), line.color))
                        found.push_back(c);
                ASSERT_GE(found.size(), line.count) << what;
                const float pixels = std::max(1.0f, std::round(line.lineWidth * ratio));
                for (size_t i = 0; i < line.count; ++i) {
                    const testsupport::Box b = found[i]->box();
                    const float from = (line.horizontal ? b.y0 : b.x0) * ratio;
                    const float to = (line.horizontal ? b.y1 : b.x1) * ratio;
                    EXPECT_TRUE(whole(from) && whole(to)) << what << ": device pixels " << from << " to " << to;
                    EXPECT_NEAR(found[i]->strokeWidth * ratio, pixels, 0.01f) << what;
                    if (line.outline) {
                        EXPECT_TRUE(whole(b.y0 * ratio) && whole(b.y1 * ratio)) << what;
                    } else {
                        EXPECT_NEAR(to - from, pixels, 0.01f) << what;
                    }
                }
            }
        }
    }
}


// Two panels in one process keep their own layouts: each, drawn in turn with the other, shows
// the frames and gives the frame-rule answers it gives when drawn alone.
uint64_t gTwoPanelsNs = 0;
uint64_t twoPanelsTicks()
{
    return gTwoPanelsNs;
}

struct Shown {
    std::vector<std::vector<testsupport::DrawCall>> frames;
    std::vector<int> wouldChange;
};

bool sameVertices(const std::vector<NVGvertex>& a, const std::vector<NVGvertex>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(NVGvertex)) == 0);
}

bool sameCall(const testsupport::DrawCall& a, const testsupport::DrawCall& b)
{
    if (a.kind != b.kind || std::memcmp(&a.paint, &b.paint, sizeof a.paint) != 0 ||
        std::memcmp(&a.scissor, &b.scissor, sizeof a.scissor) != 0 || a.strokeWidth != b.strokeWidth ||
        !sameVertices(a.triangles, b.triangles) || a.fillPaths.size() != b.fillPaths.size() ||
        a.strokePaths.size() != b.strokePaths.size())
        return false;
    for (size_t i = 0; i < a.fillPaths.size(); ++i)
        if (!sameVertices(a.fillPaths[i], b.fillPaths[i]))
            return false;
    for (size_t i = 0; i < a.strokePaths.size(); ++i)
        if (!sameVertices(a.strokePaths[i], b.strokePaths[i]))
            return false;
    return true;
}

// Frame i of the script: loud meters, then silence; a press and release on the meter block.
void showFrame(CompPanel& p, int i, Shown& shown)
{
    ZRPanelMeter m{};
    m.valid = 1;
    m.midSideValid = 1;
    const float level = i < 40 ? 0.7f : 0.0f;
    for (int c = 0; c < 4; ++c) {
        m.peak[c] = m.midSidePeak[c] = level;
        m.rms[c] = m.midSideRms[c] = level / 2;
    }
    m.gainReductionDb = i < 40 ? -6.0f : 0.0f;
    m.loudness = {1, -14, -14, -14, 0, -14, -14, 0};
    shown.wouldChange.push_back(ZRCompressorPanelWouldChange(p.handle, &p.host.callbacks, &m));
    const auto [x, y] = p.toPanel(drawnBody(p.frame().locals).w - 60, 20);
    p.draw(i == 50 ? in::press(x, y) : i == 51 ? in::release(x, y) : in::hover(x, y), &m);
    shown.frames.push_back(p.rec.calls());
}

TEST(CompressorPanel, TwoPanelsOfDifferentSizesDrawnInTurnShowWhatEachShowsAlone)
{
    constexpr int kFrames = 90;
    constexpr uint64_t kFrameNs = 1000000000 / 120;
    qvk_beat_set_tick_source(twoPanelsTicks);
    auto sized = [](CompPanel& p, float w, float h) {
        p.width = w;
        p.height = h;
    };
    Shown smallAlone, largeAlone, smallInTurn, largeInTurn;
    {
        CompPanel small;
        sized(small, 720, 420);
        gTwoPanelsNs = 1000000000;
        for (int i = 0; i < kFrames; ++i, gTwoPanelsNs += kFrameNs)
            showFrame(small, i, smallAlone);
    }
    {
        CompPanel large;
        sized(large, 1500, 980);
        gTwoPanelsNs = 1000000000;
        for (int i = 0; i < kFrames; ++i, gTwoPanelsNs += kFrameNs)
            showFrame(large, i, largeAlone);
    }
    {
        CompPanel small, large;
        sized(small, 720, 420);
        sized(large, 1500, 980);
        gTwoPanelsNs = 1000000000;
        for (int i = 0; i < kFrames; ++i, gTwoPanelsNs += kFrameNs) {
            showFrame(small, i, smallInTurn);
            showFrame(large, i, largeInTurn);
        }
    }
    qvk_beat_set_tick_source(nullptr);

    const struct {
        const char* what;
        const Shown& alone;
        const Shown& inTurn;
    } panels[] = {{"720 x 420", smallAlone, smallInTurn}, {"1500 x 980", largeAlone, largeInTurn}};
    for (const auto& panel : panels) {
        EXPECT_EQ(panel.inTurn.wouldChange, panel.alone.wouldChange) << panel.what;
        for (int i = 0; i < kFrames; ++i) {
            const auto& a = panel.alone.frames[size_t(i)];
            const auto& b = panel.inTurn.frames[size_t(i)];
            bool same = a.size() == b.size();
            for (size_t c = 0; same && c < a.size(); ++c)
                same = sameCall(a[c], b[c]);
            ASSERT_TRUE(same) << panel.what << ", frame " << i;
        }
    }
    // The two sizes do lay out differently, so the comparison can tell them apart.
    EXPECT_FALSE(smallAlone.frames.back().size() == largeAlone.frames.back().size() &&
                 sameCall(smallAlone.frames.back().front(), largeAlone.frames.back().front()));
}

}  // namespace
}  // namespace corvane::app::panels::test
