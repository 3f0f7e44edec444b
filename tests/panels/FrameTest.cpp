// PanelFrame: scale and body, background, the panel's transform, input routing between
// panel and dock, long-press swallowing, menu anchors and choices, and the contract's
// queries on a drawn frame.
//
// [SECTION] harness
// [SECTION] scale, background, pointer and host records
// [SECTION] input between panel and dock
// [SECTION] menu anchors and choices
// [SECTION] queries, dock inset and locals
#include "tests/panels/PanelHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app::panels::test {
namespace {

using testsupport::sameColor;

// [SECTION] harness

// What the panel saw in the last frame.
struct Seen {
    // The order of these members is part of the contract with record(), which fills them by
    // position. Several neighbours share a type, so swapping two floats here would still compile
    // and quietly put values under the wrong names.
    float width, height, scale, pointerX, pointerY, headerHeight, dockReserve, bodyHeight;
    bool hover;
    double sampleRate;
    float pixelRatio;
    bool splitLR;
    ZRPanelInput input;
    ZRPanelMeter meter;
    std::string activeId;
    float publishedValue;  // of id 5
    float localValue;      // of id 150
};

// One static instance serves the whole test binary and is never reset. A test that reads it
// without first drawing a frame through record() gets the values left by an earlier row or test.
Seen& seen()
{
    static Seen s;
    return s;
}

void record(PanelContext& ctx)
{
    // Everything is copied out, including the string behind activeId, so the tests can inspect it
    // after the frame and its context are gone.
    seen() = {ctx.width, ctx.height, ctx.scale, ctx.pointerX, ctx.pointerY, ctx.headerHeight, ctx.dockReserve,
              ctx.bodyHeight, ctx.hover, ctx.sampleRate, ctx.pixelRatio, ctx.splitLR, ctx.input, ctx.meter,
              *ctx.activeId, ctx.value(5), ctx.value(150)};
}

// [SECTION] scale, background, pointer and host records

TEST(Frame, ScaleAndBody)
{
    // The scale is the smaller of w / 760 and h / 476, held between 1.18 and 2.2. For 720 by 420
    // the ratios are 0.947 and 0.882, so 0.882 wins and is raised to 1.18; for 1000 by 700 the
    // width wins with 1.316 against 1.47.
    const struct {
        float w, h;
        float scale;
    } rows[] = {
        {720, 420, 1.18f},        // 0.882 is raised
        {2000, 2000, 2.2f},       // 2.63 is lowered
        {1000, 700, 1000 / 760.0f},
        {1140, 714, 1.5f},        // exactly 1.5 times the design size
        {10, 10, 1.18f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.w);
        Harness h;
        h.width = row.w;
        h.height = row.h;
        panelBody() = record;
        h.idle();
        EXPECT_FLOAT_EQ(seen().scale, row.scale);
        EXPECT_FLOAT_EQ(seen().width, row.w / row.scale);
        // The panel is told a height that includes a 36-unit strip above the visible area. At 720
        // by 420 that is 36 + 355.93 = 391.93, while bodyHeight stays 355.93.
        EXPECT_FLOAT_EQ(seen().height, 36 + row.h / row.scale);
        // The header is a fixed 48 pixels of the frame, so it shrinks in panel units as the scale
        // grows: 40.68 at 1.18, but 32 at 1.5.
        EXPECT_FLOAT_EQ(seen().headerHeight, 48 / row.scale);
        EXPECT_FLOAT_EQ(h.panel.bodySize.width, row.w / row.scale);
        EXPECT_FLOAT_EQ(seen().bodyHeight, row.h / row.scale);  // the visible body, below the crop
    }
    Harness h;
    h.idle();
    EXPECT_NEAR(h.panel.bodySize.width, 610.17f, 0.01);
    EXPECT_NEAR(h.panel.bodySize.height, 355.93f, 0.01);
}

TEST(Frame, BackgroundAndThePanelsTransform)
{
    Harness h;
    panelBody() = [](PanelContext& ctx) {
        nvgBeginPath(ctx.vg);
        nvgRect(ctx.vg, 0, 36, 10, 10);  // the top-left corner of the visible area
        nvgFillColor(ctx.vg, nvgRGB(1, 2, 3));
        nvgFill(ctx.vg);
    };
    h.idle();
    const auto fills = h.rec.fills();
    // The checks below index the first two fills, so the test has to stop here if either is
    // absent. Paint order matters: the background comes first and the panel draws over it.
    ASSERT_GE(fills.size(), 2u);
    const auto& bg = *fills[0];
    const auto box = bg.box();
    EXPECT_FLOAT_EQ(box.x0, 0);
    EXPECT_FLOAT_EQ(box.y0, 0);
    EXPECT_FLOAT_EQ(box.x1, 720);
    EXPECT_FLOAT_EQ(box.y1, 420);
    // The background is a vertical gradient, so one sample at the top edge and one at the bottom
    // pin both of its end colours.
    EXPECT_TRUE(sameColor(bg.colorAt(300, 0), nvgRGB(24, 33, 56)));
    EXPECT_TRUE(sameColor(bg.colorAt(300, 420), nvgRGB(8, 12, 22)));

    const auto& panel = *fills[1];
    EXPECT_TRUE(sameColor(panel.color(), nvgRGB(1, 2, 3)));
    EXPECT_FLOAT_EQ(panel.box().x0, 0);
    // The rectangle drawn at y 36 lands at 0 because the transform shifts the hidden strip out of
    // view before scaling; its 10 units then become 11.8 pixels.
    EXPECT_FLOAT_EQ(panel.box().y0, 0);
    EXPECT_FLOAT_EQ(panel.box().x1, 11.8f);
    EXPECT_FLOAT_EQ(panel.box().y1, 11.8f);
    // The panel's clip must end at the frame's edges. A tolerance is used because the size is
    // divided by the scale and multiplied back.
    const auto clip = panel.scissorBox();
    EXPECT_NEAR(clip.x1, 720, 1e-3);
    EXPECT_NEAR(clip.y1, 420, 1e-3);
}

TEST(Frame, PointerAndHover)
{
    // Hover is half open on both axes: 0 counts as inside, while x 720 and y 420 are already
    // outside.
    const struct {
        float x, y;
        bool hover;
    } rows[] = {{118, 59, true}, {0, 0, true}, {719.9f, 419.9f, true}, {720, 100, false}, {100, 420, false}, {-1, -1, false}};
    for (const auto& row : rows) {
        Harness h;
        panelBody() = record;
        h.idle(row.x, row.y);
        // Coordinates are converted even when the pointer is outside. The first row gives 118 /
        // 1.18 = 100 and 59 / 1.18 + 36 = 86.
        EXPECT_FLOAT_EQ(seen().pointerX, row.x / 1.18f);
        EXPECT_FLOAT_EQ(seen().pointerY, row.y / 1.18f + 36);
        EXPECT_EQ(seen().hover, row.hover) << row.x << ", " << row.y;
    }
}

TEST(Frame, RecordsFromTheHost)
{
    // NaN fails every ordered comparison, so a plain "less than or equal to zero" test would let
    // it through. The last row makes sure it falls back to 48000 and 2 as zero and negative values
    // do.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        double sampleRate;
        float pixelRatio;
        double expectRate;
        float expectRatio;
    } rows[] = {{0, 0, 48000, 2}, {-1, -2, 48000, 2}, {44100, 1.5f, 44100, 1.5f}, {double(nan), nan, 48000, 2}};
    for (const auto& row : rows) {
        Harness h;
        panelBody() = record;
        h.host.callbacks.sampleRate = row.sampleRate;
        h.host.callbacks.pixelRatio = row.pixelRatio;
        h.host.callbacks.splitLR = 1;
        h.idle();
        EXPECT_EQ(seen().sampleRate, row.expectRate);
        EXPECT_EQ(seen().pixelRatio, row.expectRatio);
        EXPECT_TRUE(seen().splitLR);
    }

    // Here draw() is called directly, with no host or input but with a meter, so the recorder's
    // frame has to be opened and closed by hand.
    Harness h;
    panelBody() = record;
    ZRPanelMeter meter{};
    meter.valid = 7;
    // The low byte of 0x100 is zero, so narrowing the flag to eight bits would lose it; only a
    // comparison with zero gives 1.
    meter.midSideValid = 0x100;
    meter.peak[2] = 0.5f;
    h.rec.beginFrame();
    h.panel.draw(h.rec.vg(), 720, 420, nullptr, nullptr, &meter, drawTestPanel, nvgRGB(0, 0, 0), nvgRGB(0, 0, 0));
    h.rec.endFrame();
    EXPECT_EQ(seen().meter.valid, 1u);  // flags read as booleans
    EXPECT_EQ(seen().meter.midSideValid, 1u);
    EXPECT_EQ(seen().meter.peak[2], 0.5f);
    EXPECT_EQ(seen().sampleRate, 48000);
    EXPECT_FALSE(seen().splitLR);
    EXPECT_EQ(seen().input.pressed, 0);
    EXPECT_EQ(seen().publishedValue, 0);  // no host: published ids read 0, the others their default
    EXPECT_EQ(seen().localValue, 15);
    EXPECT_EQ(ZRPanelPresetRect(&h.panel, nullptr, nullptr, nullptr, nullptr), 0);
    // The same panel is drawn again without a meter. It must see zeros, not the 0.5 peak of the
    // frame before.
    h.rec.beginFrame();
    h.panel.draw(h.rec.vg(), 720, 420, nullptr, nullptr, nullptr, drawTestPanel, nvgRGB(0, 0, 0), nvgRGB(0, 0, 0));
    h.rec.endFrame();
    EXPECT_EQ(seen().meter.valid, 0u);
    EXPECT_EQ(seen().meter.peak[2], 0);
}

// [SECTION] input between panel and dock

// A control over the whole visible body, plus one toggle in the dock.
void bodyControl(PanelContext& ctx)
{
    // The control also lies under the dock, so in the dock test only the input routing keeps a
    // press there from reaching it.
    ctx.interact("body", {0, 36, ctx.width, ctx.height}, true);
    ctx.dockItem(toggle("toggle", 2, ctx));
    record(ctx);
}

TEST(Frame, LongPressSwallowsTheButtonUntilReleased)
{
    // Takes the input by value, so the flag is set on a copy and can be added to any press, hold
    // or release.
    const auto longPress = [](ZRPanelInput in) {
        in.longPress = 1;
        return in;
    };
    // A long press hides its own frame's buttons from the panel and, if the button is still down,
    // those of each later frame up to and including the release. When the release comes in the
    // same frame there is nothing left to swallow, so the flag stays false and the next press goes
    // through.
    const struct {
        const char* name;
        std::vector<ZRPanelInput> frames;
        std::vector<const char*> seenByPanel;  // "down pressed released", as the panel saw them
        std::vector<bool> swallowing;
    } rows[] = {
        {"held, then released",
         {in::press(100, 100), longPress(in::hold(100, 100)), in::hold(100, 100), in::release(100, 100),
          in::press(100, 100)},
         {"down pressed", "", "", "", "down pressed"},
         {false, true, true, false, false}},
        {"released in the long press's frame",
         {in::press(100, 100), longPress(in::release(100, 100)), in::press(100, 100)},
         {"down pressed", "", "down pressed"},
         {false, false, false}},
        {"long press in the press's own frame",
         {longPress(in::press(100, 100)), in::hold(100, 100), in::release(100, 100), in::press(100, 100)},
         {"", "", "", "down pressed"},
         {true, true, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        panelBody() = bodyControl;
        h.settle();
        for (size_t i = 0; i < row.frames.size(); ++i) {
            h.frame(row.frames[i]);
            const ZRPanelInput& s = seen().input;
            std::string flags = std::string(s.down ? "down " : "") + (s.pressed ? "pressed " : "") +
                                (s.released ? "released " : "");
            if (!flags.empty())
                flags.pop_back();
            EXPECT_EQ(flags, row.seenByPanel[i]) << "frame " << i;
            EXPECT_EQ(h.panel.swallowUntilRelease, row.swallowing[i]) << "frame " << i;
            // The first and last frames are left out because a press may take the control there.
            // The check after the loop shows that the final press does so in each row.
            if (i > 0 && i + 1 < row.frames.size()) {
                EXPECT_EQ(h.panel.activeId, "") << "frame " << i;  // the long press let go of the control
            }
        }
        EXPECT_EQ(h.panel.activeId, "body");
    }
}

TEST(Frame, APressOnTheDockNeverReachesThePanel)
{
    Harness h;
    panelBody() = bodyControl;
    h.settle();
    const auto [x, y] = h.cellCentre("toggle");
    ASSERT_GT(x, 0);
    h.frame(in::press(x, y));
    EXPECT_EQ(seen().input.pressed, 0);
    EXPECT_EQ(seen().input.down, 0);
    EXPECT_FALSE(seen().hover);
    EXPECT_EQ(h.panel.activeId, "");
    // The dock keeps the press until the release, so the panel must not regain hover in between.
    h.frame(in::hold(x, y));
    EXPECT_FALSE(seen().hover);  // still captured
    h.frame(in::release(x, y));
    EXPECT_EQ(seen().input.released, 0);
    EXPECT_EQ(h.host.phases(2), "0 1 2");  // the dock had the tap
    EXPECT_EQ(h.panel.activeId, "");

    h.frame(in::press(100, 100));  // above the dock the panel gets it
    EXPECT_EQ(h.panel.activeId, "body");
    // The frame's result tells whether another one is wanted: true while a control is held, false
    // again once it is released and idle.
    EXPECT_TRUE(h.frame(in::hold(100, 100)));  // an active control wants frames
    h.frame(in::release(100, 100));
    EXPECT_EQ(h.panel.activeId, "");
    EXPECT_FALSE(h.idle());
}

TEST(Frame, ActiveControlIsLetGoWithoutAButton)
{
    Harness h;
    panelBody() = bodyControl;
    h.frame(in::press(100, 100));
    EXPECT_EQ(h.panel.activeId, "body");
    // Losing the button without a release event must still free the control, or it would stay
    // active with nothing held.
    h.idle(100, 100);  // the button is up, though no release arrived
    EXPECT_EQ(h.panel.activeId, "");
}

// [SECTION] menu anchors and choices

// Anchors "m" (twice, with two and three items) and "n", registered by the panel.
struct Chosen {
    // Holds the tag, not the label, so that the two anchors labelled "m" can be told apart.
    std::string anchor;
    int item;
};

std::vector<Chosen>& chosen()
{
    static std::vector<Chosen> c;
    return c;
}

void anchorPanel(PanelContext& ctx)
{
    const auto add = [&](const char* label, const char* tag, int items, ui::Rect r) {
        PanelContext::MenuAnchor a;
        a.label = label;
        a.rect = r;
        for (int i = 0; i < items; ++i)
            a.items.push_back(tag + std::to_string(i));
        a.selected = items - 1;
        // The tag is captured by value because the callback outlives this call of add; the pointer
        // stays valid since each caller passes a string literal.
        a.onChoose = [tag](PanelContext&, int i) { chosen().push_back({tag, i}); };
        ctx.anchors->push_back(a);
    };
    add("m", "first", 2, {100, 136, 50, 20});
    add("m", "second", 3, {0, 36, 10, 10});
    add("n", "third", 3, {0, 36, 10, 10});
}

TEST(Frame, AnchorsInPanelUnits)
{
    Harness h;
    panelBody() = anchorPanel;
    h.idle();
    ASSERT_EQ(ZRPanelMenuAnchorCount(&h.panel), 3);
    float x = 0, y = 0, w = 0, hh = 0;
    int selected = 0, items = 0;
    EXPECT_STREQ(ZRPanelMenuAnchorInfo(&h.panel, 0, &x, &y, &w, &hh, &selected, &items), "m");
    EXPECT_FLOAT_EQ(x, 100 * 1.18f);
    // The anchor's y of 136 loses the 36-unit strip and is then scaled: (136 - 36) * 1.18 = 118.
    // Scaling first would give 160.48.
    EXPECT_FLOAT_EQ(y, 100 * 1.18f);  // the hidden strip is taken off first
    EXPECT_FLOAT_EQ(w, 50 * 1.18f);
    EXPECT_FLOAT_EQ(hh, 20 * 1.18f);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(items, 2);
    EXPECT_STREQ(ZRPanelMenuAnchorItem(&h.panel, 1, 2), "second2");
}

TEST(Frame, MenuChoiceReachesEveryAnchorWithTheLabel)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char*, int>> calls;  // ZRPanelMenuChoose before the frame
        std::string expected;
    } rows[] = {
        {"both anchors with the label", {{"m", 1}}, "first1 second1"},
        {"only those with enough items", {{"m", 2}}, "second2"},
        {"the second call replaces the first", {{"n", 0}, {"m", 0}}, "first0 second0"},
        {"unknown label", {{"x", 0}}, ""},
        {"index out of range", {{"n", 3}}, ""},
        {"negative index", {{"n", -1}}, ""},
        {"null label is ignored", {{"n", 2}, {nullptr, 0}}, "third2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        panelBody() = anchorPanel;
        h.idle();
        // The list is static, so choices from an earlier row have to be dropped before this one is
        // measured.
        chosen().clear();
        for (auto [label, item] : row.calls)
            ZRPanelMenuChoose(&h.panel, label, item);
        // The calls above only leave a pending choice; the callbacks run while this frame is
        // drawn, when the panel has registered its anchors.
        h.idle();
        std::string got;
        for (const Chosen& c : chosen())
            got += (got.empty() ? "" : " ") + c.anchor + std::to_string(c.item);
        EXPECT_EQ(got, row.expected);
        chosen().clear();
        h.idle();  // a choice is consumed by one frame
        EXPECT_TRUE(chosen().empty());
    }
    // A null panel has to be tolerated; returning at all is the whole check.
    ZRPanelMenuChoose(nullptr, "m", 0);
}

// [SECTION] queries, dock inset and locals

TEST(Frame, QueriesOutsideTheAnchors)
{
    Harness h;
    // The value -7 marks the outputs, so a failed query that writes to them shows up in the checks
    // below.
    float r[4] = {-7, -7, -7, -7};
    int selected = -7;
    EXPECT_EQ(ZRPanelPresetRect(&h.panel, &r[0], &r[1], &r[2], &r[3]), 0);  // not drawn yet
    EXPECT_EQ(ZRPanelMenuAnchorCount(&h.panel), 0);
    panelBody() = anchorPanel;
    h.idle();
    // Three anchors make 0 to 2 valid, so these are the nearest indexes on either side.
    for (int index : {-1, 3}) {
        EXPECT_EQ(ZRPanelMenuAnchorInfo(&h.panel, index, &r[0], &r[1], &r[2], &r[3], &selected, nullptr), nullptr);
        EXPECT_EQ(ZRPanelMenuAnchorItem(&h.panel, index, 0), nullptr);
    }
    EXPECT_EQ(r[0], -7);
    EXPECT_EQ(selected, -7);
    EXPECT_EQ(ZRPanelMenuAnchorItem(&h.panel, 0, 2), nullptr);  // item == count
    EXPECT_EQ(ZRPanelMenuAnchorItem(&h.panel, 0, -1), nullptr);
    EXPECT_EQ(ZRPanelMenuAnchorCount(nullptr), 0);
    EXPECT_EQ(ZRPanelMenuAnchorInfo(nullptr, 0, &r[0], &r[1], &r[2], &r[3], &selected, nullptr), nullptr);
    EXPECT_EQ(ZRPanelMenuAnchorItem(nullptr, 0, 0), nullptr);
    EXPECT_EQ(ZRPanelPresetRect(nullptr, &r[0], &r[1], &r[2], &r[3]), 0);
    EXPECT_EQ(ZRPanelDefaultSize.width, 554.4);
    EXPECT_EQ(ZRPanelDefaultSize.height, 323.4);
}

TEST(Frame, DockInsetAndReserve)
{
    Harness h;
    panelBody() = [](PanelContext& ctx) {
        ctx.dockInsetRight = 72;
        knobs(ctx, "k", 7, 1, 0, "A");
        record(ctx);
    };
    h.settle();
    // The panel gives the inset in its own units and the dock keeps it in pixels, 72 * 1.18 =
    // 84.96. The reserve goes the other way, from the dock's pixel height to panel units.
    EXPECT_FLOAT_EQ(h.panel.dock.insetRight, 72 * 1.18f);
    EXPECT_FLOAT_EQ(seen().dockReserve, h.panel.dock.height / 1.18f);
    // Without this, the equality above would also hold for a dock with no height.
    EXPECT_GT(seen().dockReserve, 0);
    // The dock centres itself in what the inset leaves.
    const Dock& d = h.panel.dock;
    // A dock 200 pixels wide would start at (720 - 84.96 - 200) / 2 = 217.52, rounded to the whole
    // pixel 218.
    EXPECT_FLOAT_EQ(d.dockRect.x, std::round((720 - 72 * 1.18f - d.dockRect.w) / 2));
}

TEST(Frame, LocalsLiveAsLongAsTheFrame)
{
    // Static, because the member functions of a local struct cannot use an automatic variable of
    // the enclosing function.
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
        int frames = 0;
    };
    {
        Harness h;
        // The first call creates the object and later ones return the same one, so two frames
        // leave one live instance with a count of 2.
        panelBody() = [](PanelContext& ctx) { ++ctx.local<Counted>("test.counted").frames; };
        h.idle();
        h.idle();
        EXPECT_EQ(alive, 1);
        // The map holds the object without its type, so the cast must name the very type it was
        // created with.
        EXPECT_EQ(std::static_pointer_cast<Counted>(h.panel.locals.at("test.counted"))->frames, 2);
    }
    // The harness has left its scope by now, and its panel must have released the local with it.
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace corvane::app::panels::test
