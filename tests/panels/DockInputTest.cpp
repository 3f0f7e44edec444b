// The dock driven through PanelFrame by scripted pointer frames, with a recording host:
// taps, knob drags and their gestures, resets, swipes, the page bar, menu anchors and the
// preset field.
//
// [SECTION] one page: taps, drags, resets and lists
// [SECTION] the wheel
// [SECTION] pages: swipes and the page bar
// [SECTION] preset field
#include "panels/Widgets.h"
#include "tests/panels/PanelHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace corvane::app::panels::test {
namespace {

using testsupport::sameColor;

// [SECTION] one page: taps, drags, resets and lists

// One page: a knob on 1, a toggle on 2, a list on 3, a disabled knob on 4, a knob
// without a default on 5.
class OnePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.host.values[1] = 0.2f;
        panelBody() = [](PanelContext& ctx) {
            ctx.dockItem(knob("knob", 1, ctx, 0, "MAIN"));
            ctx.dockItem(toggle("toggle", 2, ctx));
            ctx.dockItem(list("list", 3, ctx));
            DockItem off = knob("off", 4, ctx);
            off.enabled = false;
            ctx.dockItem(off);
            DockItem plain = knob("plain", 5, ctx);
            plain.defaultPosition = -1;
            ctx.dockItem(plain);
        };
        h.settle();
    }

    // Press on an item, move by (dx, dy) in steps, release.
    void dragItem(const char* id, float dx, float dy, int steps = 10)
    {
        const auto [x, y] = h.cellCentre(id);
        h.drag(x, y, dx, dy, steps);
    }

    Harness h;
};

TEST_F(OnePage, TapOnAToggleFiresOnRelease)
{
    const auto [x, y] = h.cellCentre("toggle");
    h.frame(in::press(x, y));
    h.frame(in::hold(x + 6, y - 6));  // within the tap distance
    EXPECT_TRUE(h.host.edits.empty());
    h.frame(in::release(x + 6, y - 6));
    EXPECT_EQ(h.host.phases(2), "0 1 2");
    EXPECT_FLOAT_EQ(h.host.values[2], 1);
    h.idle();
    EXPECT_EQ(h.host.edits.size(), 3u);  // once
}

TEST_F(OnePage, TapsThatDoNothing)
{
    dragItem("knob", 0, 0, 1);
    dragItem("off", 0, -50);
    dragItem("list", 0, -50);
    const auto [x, y] = h.cellCentre("toggle");
    h.drag(x, y, 7, 0, 1);  // moved too far for a tap: a swipe
    EXPECT_TRUE(h.host.edits.empty());
}

TEST_F(OnePage, KnobDragIsOneGesture)
{
    const auto [x, y] = h.cellCentre("knob");
    h.frame(in::press(x, y));
    h.frame(in::hold(x, y - 10));  // decides a vertical drag
    EXPECT_EQ(h.host.phases(1), "0 1");
    for (int i = 1; i <= 11; ++i)
        h.frame(in::hold(x, y - 10 - 10 * float(i)));
    h.frame(in::release(x, y - 120));
    const std::string phases = h.host.phases(1);
    EXPECT_EQ(phases.front(), '0');
    EXPECT_EQ(phases.back(), '2');
    EXPECT_EQ(phases.find('0', 1), std::string::npos);
    EXPECT_EQ(phases.find('2'), phases.size() - 1);
    EXPECT_NEAR(h.host.values[1], 0.2f + 0.5f, 1e-5);  // 110 units: half the range
    EXPECT_NEAR(h.host.edits.back().value, 0.7f, 1e-5); // the end carries the value read back
}

TEST_F(OnePage, DragTravelAndFineControl)
{
    const struct {
        const char* name;
        float side;  // how far the pointer moves sideways after the vertical decision
        float up;
        bool fine;  // Shift or Ctrl held
        float expected;
    } rows[] = {
        {"110 up is half", 0, 110, false, 0.7f},
        {"44 aside is still coarse", 44, 110, false, 0.7f},
        {"50 aside is fine: a tenth", 50, 110, false, 0.3f},
        {"the fine flag: a tenth", 0, 110, true, 0.3f},
        {"fine and aside are not compounded", 50, 110, true, 0.3f},
        {"down clamps at 0", 0, -300, false, 0},
        {"up clamps at 1", 0, 300, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        h.host.values[1] = 0.2f;
        h.host.edits.clear();
        const auto [x, y] = h.cellCentre("knob");
        const auto held = [&](float px, float py) {
            ZRPanelInput in = in::hold(px, py);
            in.fine = row.fine;
            return in;
        };
        h.frame(in::press(x, y));
        h.frame(held(x, y - 10));
        h.frame(held(x + row.side, y - 10));
        for (int i = 1; i <= 10; ++i)
            h.frame(held(x + row.side, y - 10 - row.up * float(i) / 10));
        h.frame(in::release(x + row.side, y - 10 - row.up));
        EXPECT_NEAR(h.host.values[1], row.expected, 1e-5);
        h.settle();
    }
}

TEST_F(OnePage, SidewaysFirstIsASwipeNotADrag)
{
    dragItem("knob", 7, 3, 1);
    EXPECT_EQ(h.host.phases(1), "");
    EXPECT_EQ(h.panel.dock.page, 0);
}

TEST_F(OnePage, DoubleClickResetsToTheDefault)
{
    const auto [x, y] = h.cellCentre("knob");
    h.frame(in::press(x, y, true));
    EXPECT_EQ(h.host.phases(1), "0 1 2");
    EXPECT_FLOAT_EQ(h.host.values[1], 0.25f);
    for (int i = 1; i <= 5; ++i)
        h.frame(in::hold(x, y - 20 * float(i)));  // no drag follows the reset
    h.frame(in::release(x, y - 100));
    EXPECT_EQ(h.host.phases(1), "0 1 2");

    const auto [px, py] = h.cellCentre("plain");
    h.frame(in::press(px, py, true));
    h.frame(in::release(px, py));
    EXPECT_EQ(h.host.phases(5), "");  // no default: the double click is ignored
}

TEST_F(OnePage, APressWhoseReleaseNeverCameIsDropped)
{
    const auto [x, y] = h.cellCentre("knob");
    h.frame(in::press(x, y));
    h.frame(in::hold(x, y - 20));
    EXPECT_EQ(h.host.phases(1), "0 1");
    h.idle(x, y - 20);  // the button is up, but no release edge arrived
    EXPECT_EQ(h.host.phases(1), "0 1 2");
    EXPECT_FALSE(h.panel.dock.captures);
    h.frame(in::press(100, 100));  // so the panel gets its next press
    EXPECT_FALSE(h.panel.dock.captures);
    h.frame(in::release(100, 100));
}

TEST_F(OnePage, ListsHaveAnAnchorOnlyWhileNothingMoves)
{
    ASSERT_EQ(ZRPanelMenuAnchorCount(&h.panel), 1);
    float x = 0, y = 0, w = 0, hh = 0;
    int selected = -2, items = 0;
    EXPECT_STREQ(ZRPanelMenuAnchorInfo(&h.panel, 0, &x, &y, &w, &hh, &selected, &items), "list");
    const auto [cx, cy] = h.cellCentre("list");
    const float cs = h.panel.dock.cardScale;
    EXPECT_FLOAT_EQ(x, cx - 40 * cs + 3 * cs);
    EXPECT_FLOAT_EQ(y, cy - 47 * cs + 20 * cs);
    EXPECT_FLOAT_EQ(w, 74 * cs);
    EXPECT_FLOAT_EQ(hh, 30 * cs);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(items, 3);

    const auto [kx, ky] = h.cellCentre("knob");
    h.frame(in::press(kx, ky));
    EXPECT_EQ(ZRPanelMenuAnchorCount(&h.panel), 0);  // a press is being followed
    h.frame(in::release(kx, ky));
    EXPECT_EQ(ZRPanelMenuAnchorCount(&h.panel), 1);

    panelBody() = [](PanelContext& ctx) {
        DockItem l = list("list", 3, ctx);
        l.enabled = false;
        ctx.dockItem(l);
    };
    h.settle();
    EXPECT_EQ(ZRPanelMenuAnchorCount(&h.panel), 0);  // a disabled list has none
}

TEST_F(OnePage, ChoosingFromTheListsMenu)
{
    ZRPanelMenuChoose(&h.panel, "list", 2);
    h.idle();
    EXPECT_EQ(h.host.phases(3), "0 1 2");
    EXPECT_FLOAT_EQ(h.host.values[3], 2);
    EXPECT_STREQ(ZRPanelMenuAnchorItem(&h.panel, 0, 2), "Three");
    int selected = -1;
    h.idle();
    ZRPanelMenuAnchorInfo(&h.panel, 0, nullptr, nullptr, nullptr, nullptr, &selected, nullptr);
    EXPECT_EQ(selected, 2);
}

TEST_F(OnePage, DraggedKnobIsDrawnHot)
{
    const auto [x, y] = h.cellCentre("knob");
    auto trackAlpha = [&] {
        // The first stroke of the knob's cell is its track arc.
        for (const auto& c : h.rec.calls())
            if (c.kind == testsupport::DrawCall::kStroke && std::fabs(c.strokeWidth - 2.5f * 0.8f) < 1e-4f)
                return c.color().a;
        return -1.0f;
    };
    h.frame(in::press(x, y));
    EXPECT_FLOAT_EQ(trackAlpha(), 0.12f);
    h.frame(in::hold(x, y - 20));
    EXPECT_FLOAT_EQ(trackAlpha(), 0.2f);
    h.frame(in::release(x, y - 20));
}

// [SECTION] the wheel

// The wheel's burst ends after this long without a notch.
void waitForThePause()
{
    std::this_thread::sleep_for(std::chrono::duration<double>(WheelGesture::kPause + 0.05));
}

TEST_F(OnePage, WheelStepsTheKnobUnderThePointer)
{
    const struct {
        const char* name;
        const char* item;
        float up, right;
        bool fine;
        float knob;  // parameter 1 afterwards, from 0.2
        bool edits;
    } rows[] = {
        {"a notch up: a fiftieth of the range", "knob", 1, 0, false, 0.22f, true},
        {"three notches down", "knob", -3, 0, false, 0.14f, true},
        {"a notch right", "knob", 0, 1, false, 0.22f, true},
        {"fine: a fifth of a step", "knob", 1, 0, true, 0.204f, true},
        {"clamped at the end of the range", "knob", -20, 0, false, 0, true},
        {"a disabled knob", "off", 1, 0, false, 0.2f, false},
        {"a toggle", "toggle", 1, 0, false, 0.2f, false},
        {"a list", "list", 1, 0, false, 0.2f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        h.host.values[1] = 0.2f;
        h.idle();
        h.host.edits.clear();
        const auto [x, y] = h.cellCentre(row.item);
        h.frame(in::wheel(x, y, row.up, row.right, row.fine));
        EXPECT_NEAR(h.host.values[1], row.knob, 1e-5);
        EXPECT_EQ(!h.host.edits.empty(), row.edits);
        h.frame(in::press(360, 150));  // a press ends the burst
        h.frame(in::release(360, 150));
    }
}

TEST_F(OnePage, OneGesturePerBurstOfNotches)
{
    const auto [x, y] = h.cellCentre("knob");
    for (int i = 0; i < 3; ++i) {
        h.frame(in::wheel(x, y, 1));
        EXPECT_TRUE(h.idle(x, y));  // frames keep coming to see the pause
    }
    EXPECT_EQ(h.host.phases(1), "0 1 1 1");
    EXPECT_NEAR(h.host.values[1], 0.26f, 1e-5);
    waitForThePause();
    h.idle(x, y);
    EXPECT_EQ(h.host.phases(1), "0 1 1 1 2");
    EXPECT_NEAR(h.host.edits.back().value, 0.26f, 1e-5);

    // A notch over another knob ends the first one's burst at once.
    h.host.edits.clear();
    const auto [px, py] = h.cellCentre("plain");
    h.frame(in::wheel(x, y, 1));
    h.frame(in::wheel(px, py, 1));
    EXPECT_EQ(h.host.phases(1), "0 1 2");
    EXPECT_EQ(h.host.phases(5), "0 1");
    waitForThePause();
    h.idle();
    EXPECT_EQ(h.host.phases(5), "0 1 2");
}

TEST_F(OnePage, SmoothScrollingAccumulatesBeforeItSteps)
{
    const auto [x, y] = h.cellCentre("knob");
    for (int i = 0; i < 9; ++i)
        h.frame(in::wheel(x, y, 0.1f));
    EXPECT_EQ(h.host.phases(1), "0");  // the gesture is open, nothing moved yet
    EXPECT_NEAR(h.host.values[1], 0.2f, 1e-6);
    for (int i = 0; i < 16; ++i)
        h.frame(in::wheel(x, y, 0.1f));
    EXPECT_NEAR(h.host.values[1], 0.24f, 1e-5);  // 2.5 notches: two steps
    h.frame(in::wheel(x, y, -0.3f));              // turning back starts afresh
    EXPECT_NEAR(h.host.values[1], 0.24f, 1e-5);
}

TEST_F(OnePage, WheelOverNothingDoesNothing)
{
    const Dock& d = h.panel.dock;
    h.frame(in::wheel(d.dockRect.x + 3, d.dockRect.y + 3, 5));  // the dock's panel, no cell
    h.frame(in::wheel(360, 150, 5));                             // the panel, no control
    h.frame(in::wheel(-1, -1, 5));                               // no pointer
    EXPECT_FALSE(h.idle());
    EXPECT_TRUE(h.host.edits.empty());
}

// [SECTION] pages: swipes and the page bar

// Three pages of three knobs each, named A, B and C (or long names).
class Pages : public ::testing::Test {
protected:
    void build(bool longNames)
    {
        static bool useLong;
        useLong = longNames;
        panelBody() = [](PanelContext& ctx) {
            const char* names[] = {"A", "B", "C"};
            const char* longer[] = {"A PAGE NAME THAT IS LONG", "B PAGE NAME THAT IS LONG", "C PAGE NAME THAT IS LONG"};
            for (int g = 0; g < 3; ++g)
                knobs(ctx, names[g], 3, uint32_t(10 * g + 10), g, useLong ? longer[g] : names[g]);
        };
        h.settle();
        cw = h.panel.dock.contentRect.w;
    }
    // A swipe on the dock's panel, away from any cell; held unless released.
    void swipe(float dx, bool released = true)
    {
        const Dock& d = h.panel.dock;
        const float x = d.contentRect.x + d.contentRect.w / 2;
        const float y = d.dockRect.y + 4;
        h.frame(in::press(x, y));
        for (int i = 1; i <= 10; ++i)
            h.frame(in::hold(x + dx * float(i) / 10, y));
        end = {x + dx, y};
        if (released)
            finish();
    }
    void finish() { h.frame(in::release(end.first, end.second)); }

    Harness h;
    float cw = 0;
    std::pair<float, float> end;
};

TEST_F(Pages, SwipesTurnAtMostOnePage)
{
    build(false);
    ASSERT_EQ(h.panel.dock.pageCount, 3);
    ASSERT_GT(cw, 100);
    const struct {
        const char* name;
        int startPage;
        float fraction;  // of the content width, negative: leftwards
        int page;
    } rows[] = {
        {"10 % springs back", 0, -0.10f, 0},
        {"20 % turns the page", 0, -0.20f, 1},
        {"back again", 1, 0.20f, 0},
        {"10 % rightwards springs back", 1, 0.10f, 1},
        {"two and a half widths is still one page", 0, -2.5f, 1},
        {"right on the first page", 0, 0.5f, 0},
        {"left on the last page", 2, -0.5f, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        h.panel.dock.page = row.startPage;
        h.settle();
        swipe(row.fraction * cw);
        EXPECT_EQ(h.panel.dock.page, row.page);
        h.settle();
        EXPECT_FLOAT_EQ(h.panel.dock.scroll, float(row.page) * cw);
        EXPECT_EQ(h.panel.dock.captures, false);
    }
    EXPECT_TRUE(h.host.edits.empty());
}

TEST_F(Pages, RubberBandBeyondTheEnds)
{
    build(false);
    swipe(100, false);
    EXPECT_FLOAT_EQ(h.panel.dock.scroll, -100 * 0.35f);
    finish();
    EXPECT_EQ(h.panel.dock.page, 0);
    h.settle();
    EXPECT_FLOAT_EQ(h.panel.dock.scroll, 0);  // sprung back

    h.panel.dock.page = 2;
    h.settle();
    swipe(-100, false);
    EXPECT_FLOAT_EQ(h.panel.dock.scroll, 2 * cw + 100 * 0.35f);
    finish();
    EXPECT_EQ(h.panel.dock.page, 2);
}

TEST_F(Pages, AnimationAsksForFrames)
{
    build(false);
    swipe(-0.3f * cw);
    int frames = 0;
    while (h.idle() && frames < 100)
        ++frames;
    EXPECT_GT(frames, 3);
    EXPECT_LT(frames, 30);
    EXPECT_FLOAT_EQ(h.panel.dock.scroll, cw);
}

TEST_F(Pages, NamedPageButtons)
{
    build(false);
    const Dock& d = h.panel.dock;
    ASSERT_EQ(d.pageRects.size(), 3u);
    EXPECT_FLOAT_EQ(d.pageRects[0].h, 22);
    EXPECT_FLOAT_EQ(d.pageRects[0].y, d.dockRect.y + d.dockRect.h - 21 - 11);
    EXPECT_FLOAT_EQ(d.pageRects[1].x - d.pageRects[0].x, d.pageRects[0].w + 6);
    // Centred in the bar, starting on a whole unit.
    const float mid = d.dockRect.x + d.dockRect.w / 2;
    const float total = d.pageRects[2].x + d.pageRects[2].w - d.pageRects[0].x;
    EXPECT_FLOAT_EQ(d.pageRects[0].x, std::round(mid - total / 2));

    // The selected page's button is lit: a white fill.
    int lit = 0;
    for (const auto* f : h.rec.fills())
        if (sameColor(f->color(), nvgRGB(255, 255, 255)) && std::fabs(f->box().height() - 20.5f) < 1e-3f)
            ++lit;
    EXPECT_EQ(lit, 1);

    // A tap on a button (or just beside it) selects its page; currentTab follows.
    static std::string tab;
    panelBody() = [inner = panelBody()](PanelContext& ctx) {
        tab = ctx.currentTab;
        inner(ctx);
    };
    const ui::Rect c = d.pageRects[2];
    h.frame(in::press(c.x - 3, c.y + c.h + 7));
    h.frame(in::release(c.x - 3, c.y + c.h + 7));
    EXPECT_EQ(d.page, 2);
    h.idle();
    EXPECT_EQ(tab, "C");
    h.frame(in::press(c.x + c.w + 5, c.y));
    h.frame(in::release(c.x + c.w + 5, c.y));
    EXPECT_EQ(d.page, 2);  // beyond the 4 units C's rectangle grows by
    h.frame(in::press(c.x - 5, c.y));
    h.frame(in::release(c.x - 5, c.y));
    EXPECT_EQ(d.page, 1);  // within B's grown rectangle
}

TEST_F(Pages, DotsWhenNamesDoNotFit)
{
    build(true);
    const Dock& d = h.panel.dock;
    auto dotAlphas = [&] {
        std::vector<float> alphas;
        for (const auto* f : h.rec.fills()) {
            const auto b = f->box();
            if (std::fabs(b.width() - 7) < 0.1f && std::fabs(b.height() - 7) < 0.1f)
                alphas.push_back(f->color().a);
        }
        return alphas;
    };
    ASSERT_EQ(d.pageRects.size(), 3u);
    EXPECT_FLOAT_EQ(d.pageRects[0].w, 18);
    EXPECT_FLOAT_EQ(d.pageRects[1].x + 9, d.dockRect.x + d.dockRect.w / 2);
    auto a = dotAlphas();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], 0.9f, 1e-5);
    EXPECT_NEAR(a[1], 0.28f, 1e-5);
    EXPECT_NEAR(a[2], 0.28f, 1e-5);

    swipe(-0.5f * cw, false);  // halfway between the first two pages
    a = dotAlphas();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], 0.28f + 0.62f * 0.5f, 1e-4);
    EXPECT_NEAR(a[1], 0.28f + 0.62f * 0.5f, 1e-4);
    EXPECT_NEAR(a[2], 0.28f, 1e-5);
    finish();
}

TEST_F(Pages, WheelOverThePageBarTurnsPages)
{
    for (const bool longNames : {false, true}) {
        SCOPED_TRACE(longNames ? "dots" : "named buttons");
        build(longNames);
        Dock& d = h.panel.dock;
        d.page = 0;
        h.settle();
        ASSERT_EQ(d.pageRects.size(), 3u);
        const ui::Rect bar = d.pageRects[1];
        const float x = bar.x + bar.w / 2, y = bar.y + bar.h / 2;
        const struct {
            float up, right;
            int page;
        } steps[] = {{-1, 0, 1}, {0, 1, 2}, {-1, 0, 2}, {1, 0, 1}, {0, -1, 0}, {0, -1, 0}, {-0.5f, 0, 0}, {-0.5f, 0, 1}};
        for (const auto& step : steps) {
            h.frame(in::wheel(x, y, step.up, step.right));
            EXPECT_EQ(d.page, step.page) << step.up << " " << step.right;
        }
        EXPECT_TRUE(h.host.edits.empty());
    }
}

TEST_F(Pages, NoAnchorsWhileTheStripMoves)
{
    panelBody() = [](PanelContext& ctx) {
        ctx.dockItem(list("l0", 3, ctx, 0, "A"));
        ctx.dockItem(list("l1", 4, ctx, 1, "B"));
    };
    h.settle();
    EXPECT_EQ(ZRPanelMenuAnchorCount(&h.panel), 1);  // only the page in view
    cw = h.panel.dock.contentRect.w;
    swipe(-0.4f * cw);
    EXPECT_EQ(ZRPanelMenuAnchorCount(&h.panel), 0);
    h.settle();
    ASSERT_EQ(ZRPanelMenuAnchorCount(&h.panel), 1);
    EXPECT_STREQ(ZRPanelMenuAnchorInfo(&h.panel, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), "l1");
}

// [SECTION] preset field

TEST(PresetField, RectangleAndLabel)
{
    const struct {
        const char* name;
        bool callbacks;
        const char* presetName;
        const char* shown;  // null: no field
    } rows[] = {
        {"empty name", true, "", "Preset"},
        {"a name", true, "Drums", "Drums"},
        {"host offers none", true, nullptr, nullptr},
        {"no callbacks record", false, "Drums", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.host.callbacks.presetName = row.presetName;
        h.frame(in::hover(-1, -1), row.callbacks);
        float r[4] = {-7, -7, -7, -7};
        const int drawn = ZRPanelPresetRect(&h.panel, &r[0], &r[1], &r[2], &r[3]);
        if (!row.shown) {
            EXPECT_EQ(drawn, 0);
            EXPECT_EQ(r[0], -7);  // nothing written
            EXPECT_EQ(h.panel.dock.presetRect.w, 0);
            EXPECT_TRUE(h.rec.texts().empty());
            continue;
        }
        const float width = qvk_ui_dropdown_width(h.rec.vg(), kit::theme(h.rec.vg()), 0.6f * 720, 30, row.shown);
        EXPECT_EQ(drawn, 1);
        EXPECT_FLOAT_EQ(r[0], 6);
        EXPECT_FLOAT_EQ(r[1], 8 - 7);
        EXPECT_FLOAT_EQ(r[2], width + 4);
        EXPECT_FLOAT_EQ(r[3], 44);
        ASSERT_EQ(h.rec.texts().size(), 1u);
        EXPECT_EQ(h.rec.texts()[0]->glyphs.size(), std::string(row.shown).size());
        EXPECT_NEAR(h.rec.texts()[0]->scissorBox().x0, 8, 1e-4);
    }
}

}  // namespace
}  // namespace corvane::app::panels::test
