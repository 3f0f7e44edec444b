// PanelContext on its own: pointer ownership, parameter access and gestures, view options,
// per-key state, the dock hand-over, and the HitPicker and ValueDrag helpers.
#include "panels/PanelContext.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app::panels {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The persistent state a PanelFrame would own, and one frame's context over it. Ids below
// 100 are published; the others default to id / 10.
struct Frame {
    // The context holds pointers to this object's own members, so a copied Frame would still work
    // on the original's state. Tests build a Frame in place and then null or replace single
    // pointers.
    Frame()
    {
        ctx.locals = &locals;
        ctx.activeId = &activeId;
        ctx.anchors = &anchors;
        ctx.items = &items;
        ctx.callbacks = &host.callbacks;
        ctx.published = [](uint32_t id) { return id < 100; };
        ctx.defaultValue = [](uint32_t id) { return float(id) / 10; };
    }
    // Sets up the pointer for one frame. The whole input is replaced, so flags such as fine must
    // be set after this call. A press also sets down, but a later call without a press clears it;
    // a held control is therefore represented by activeId alone.
    void pointer(float x, float y, int pressed = 0, int released = 0, int doubleClick = 0)
    {
        ctx.pointerX = x;
        ctx.pointerY = y;
        ctx.input = testsupport::input::hover(x, y);
        ctx.input.pressed = ctx.input.down = pressed;
        ctx.input.released = released;
        ctx.input.doubleClick = doubleClick;
    }

    testsupport::RecordingHost host;
    LocalStore locals;
    std::string activeId;
    std::vector<PanelContext::MenuAnchor> anchors;
    std::vector<DockItem> items;
    PanelContext ctx;
};

// Lists the set flags in a fixed order, so one string comparison also catches a flag that should
// not be there. Hovered and active together give "hovered active".
std::string flags(const Interaction& r)
{
    std::string s;
    for (auto [set, name] : {std::pair{r.hovered, "hovered"}, {r.pressed, "pressed"}, {r.active, "active"},
                             {r.released, "released"}, {r.clicked, "clicked"}, {r.doubleClicked, "doubleClicked"}})
        if (set)
            s += std::string(s.empty() ? "" : " ") + name;
    return s;
}

// Each row is one frame with a given owner before it and an expected owner after it. The rectangle
// spans 10 up to but not including 30 on both axes. A release leaves activeId at "a", even for a
// disabled control, so interact claims ownership but does not give it up. A press on a control
// that is already active reports neither pressed nor doubleClicked.
TEST(Interact, ClaimsAndReleases)
{
    const ui::Rect r{10, 10, 20, 20};
    const struct {
        const char* name;
        bool enabled;
        float x, y;
        int pressed, released, doubleClick;
        const char* activeBefore;
        const char* expected;
        const char* activeAfter;
    } rows[] = {
        {"hover", true, 15, 15, 0, 0, 0, "", "hovered", ""},
        {"press inside claims", true, 15, 15, 1, 0, 0, "", "hovered pressed active", "a"},
        {"double press", true, 15, 15, 1, 0, 1, "", "hovered pressed active doubleClicked", "a"},
        {"left and top edges are inside", true, 10, 10, 1, 0, 0, "", "hovered pressed active", "a"},
        {"right edge is outside", true, 30, 15, 1, 0, 0, "", "", ""},
        {"bottom edge is outside", true, 15, 30, 1, 0, 0, "", "", ""},
        {"press outside", true, 5, 5, 1, 0, 0, "", "", ""},
        {"press while another is active", true, 15, 15, 1, 0, 0, "b", "hovered", "b"},
        {"press while already active", true, 15, 15, 1, 0, 1, "a", "hovered active", "a"},
        {"held outside stays active", true, 50, 50, 0, 0, 0, "a", "active", "a"},
        {"release inside clicks", true, 15, 15, 0, 1, 0, "a", "hovered active released clicked", "a"},
        {"release outside does not click", true, 50, 50, 0, 1, 0, "a", "active released", "a"},
        {"disabled while active", false, 15, 15, 0, 1, 0, "a", "", "a"},
        {"disabled under a press", false, 15, 15, 1, 0, 0, "", "", ""},
    };
    for (const auto& row : rows) {
        // A fresh Frame keeps a claim made in one row from reaching the next.
        Frame f;
        f.activeId = row.activeBefore;
        f.pointer(row.x, row.y, row.pressed, row.released, row.doubleClick);
        EXPECT_EQ(flags(f.ctx.interact("a", r, row.enabled)), row.expected) << row.name;
        EXPECT_EQ(f.activeId, row.activeAfter) << row.name;
    }
}

TEST(Interact, OverlappingControlsFirstDeclaredWins)
{
    Frame f;
    f.pointer(15, 15, 1);
    EXPECT_EQ(flags(f.ctx.interact("top", {0, 0, 40, 40}, true)), "hovered pressed active");
    // The point is inside both rectangles, but the first call has already taken activeId. The
    // second control may still show hover, so the order of the calls decides who gets the press.
    EXPECT_EQ(flags(f.ctx.interact("under", {10, 10, 10, 10}, true)), "hovered");
    EXPECT_EQ(f.activeId, "top");
}

TEST(Interact, WithoutAnActiveSlotNothingIsClaimed)
{
    Frame f;
    // With nowhere to record an owner, a press must not be reported either, or several controls
    // could react to it.
    f.ctx.activeId = nullptr;
    f.pointer(15, 15, 1);
    EXPECT_EQ(flags(f.ctx.interact("a", {0, 0, 40, 40}, true)), "hovered");
}

TEST(Parameters, ValueComesFromHostOrDefault)
{
    // The default is id / 10, so 5 falls back to 0.5 and 150 to 15. A published id without a host
    // value callback reads 0, not its default; the default serves unpublished ids and host answers
    // that are not finite. Without a default function the fallback is 0.
    const struct {
        const char* name;
        uint32_t id;
        bool hostValue;
        float answer;
        bool hasDefault;
        float expected;
    } rows[] = {
        {"published", 5, true, 0.7f, true, 0.7f},
        {"published, host offers no value", 5, false, 0.7f, true, 0},
        {"not published", 150, true, 0.7f, true, 15},
        {"not published, no default", 150, true, 0.7f, false, 0},
        {"host answers NaN", 5, true, kNaN, true, 0.5f},
        {"host answers infinity", 5, true, kInf, true, 0.5f},
        {"host answers -infinity, no default", 5, true, -kInf, false, 0},
    };
    for (const auto& row : rows) {
        Frame f;
        // Stored for unpublished ids too, so the expected 15 for id 150 shows that the host's 0.7
        // is not used.
        f.host.values[row.id] = row.answer;
        if (!row.hostValue)
            f.host.callbacks.value = nullptr;
        if (!row.hasDefault)
            f.ctx.defaultValue = nullptr;
        EXPECT_FLOAT_EQ(f.ctx.value(row.id), row.expected) << row.name;
    }
    Frame f;
    f.ctx.published = nullptr;
    f.host.values[5] = 0.7f;
    EXPECT_FLOAT_EQ(f.ctx.value(5), 0.5f);  // nothing is published without the test
    f.ctx.callbacks = nullptr;
    EXPECT_FLOAT_EQ(f.ctx.value(5), 0.5f);
}

// The recorded phases are 0 for begin, 1 for perform and 2 for end. The host must see all three in
// this order from a single set call.
TEST(Parameters, SetIsOneCompleteGesture)
{
    Frame f;
    f.host.values[5] = 0.2f;
    f.ctx.set(5, 0.3f);
    ASSERT_EQ(f.host.edits.size(), 3u);
    EXPECT_EQ(f.host.phases(5), "0 1 2");
    EXPECT_FLOAT_EQ(f.host.edits[0].value, 0.2f);  // begin: the current value
    EXPECT_FLOAT_EQ(f.host.edits[1].value, 0.3f);
    EXPECT_FLOAT_EQ(f.host.edits[2].value, 0.3f);  // end: read back after the perform

    f.host.edits.clear();
    // Ends both gestures in the order given, not sorted by id, and sends nothing but phase 2.
    f.ctx.endGestures({7, 3}, "Edit");
    ASSERT_EQ(f.host.edits.size(), 2u);
    EXPECT_EQ(f.host.edits[0].id, 7u);
    EXPECT_EQ(f.host.edits[1].id, 3u);
    EXPECT_EQ(f.host.phases(7), "2");
}

TEST(Parameters, EditsThatAreNeverSent)
{
    const struct {
        const char* name;
        uint32_t id;
        float value;
        void (*setup)(Frame&);
    } rows[] = {
        {"unpublished id", 150, 1, [](Frame&) {}},
        {"no setValue", 5, 1, [](Frame& f) { f.host.callbacks.setValue = nullptr; }},
        {"no published test", 5, 1, [](Frame& f) { f.ctx.published = nullptr; }},
        {"no callbacks", 5, 1, [](Frame& f) { f.ctx.callbacks = nullptr; }},
    };
    // Runs every editing call, so that none of them can reach the host by skipping the test the
    // others make.
    for (const auto& row : rows) {
        Frame f;
        row.setup(f);
        f.ctx.set(row.id, row.value);
        f.ctx.beginGesture(row.id);
        f.ctx.nudge(row.id, row.value);
        f.ctx.endGesture(row.id);
        EXPECT_TRUE(f.host.edits.empty()) << row.name;
    }
    Frame f;
    f.ctx.set(5, kNaN);  // a value that is not finite is never performed
    // Begin and end still go out around the dropped value, which leaves the host with a balanced
    // gesture.
    EXPECT_EQ(f.host.phases(5), "0 2");
}

TEST(ViewOptions, RangeAndUnsetEntries)
{
    // Options 900 to 912 are valid, and 900 reads entry 0. A negative or non-finite entry counts
    // as unset and gives the fallback 5, while a stored 0 is a real value and is returned.
    const struct {
        int option;
        float stored;
        float expected;
    } rows[] = {
        {899, 1, 5}, {913, 1, 5}, {900, 0.7f, 0.7f}, {912, 0, 0}, {905, -1, 5}, {901, kNaN, 5}, {902, kInf, 5},
    };
    for (const auto& row : rows) {
        Frame f;
        // Fills every entry, so the result depends on the option number and the stored value, not
        // on which entry is read.
        for (float& v : f.host.callbacks.viewOptions)
            v = row.stored;
        EXPECT_FLOAT_EQ(f.ctx.viewOption(row.option, 5), row.expected) << row.option;
    }
    Frame f;
    f.host.callbacks.viewOptions[0] = 1;
    // Entry 0 holds a valid 1, so getting 5 shows that the fallback also covers missing callbacks.
    f.ctx.callbacks = nullptr;
    EXPECT_FLOAT_EQ(f.ctx.viewOption(900, 5), 5);
}

TEST(Locals, OneValueInitialisedObjectPerKey)
{
    struct Model {
        int frames;
        float level;
    };
    // Declared outside the inner block so that it outlives the first context; the state belongs to
    // the store, not to the frame.
    LocalStore store;
    {
        Frame f;
        f.ctx.locals = &store;
        Model& m = f.ctx.local<Model>("test.model");
        // Model has no initialisers of its own, so these zeros come from the store creating it
        // value-initialised.
        EXPECT_EQ(m.frames, 0);
        EXPECT_EQ(m.level, 0);
        m.frames = 3;
        // A second request for the key must return the same object, or changes made through the
        // first reference would be lost.
        EXPECT_EQ(&f.ctx.local<Model>("test.model"), &m);
        EXPECT_EQ(f.ctx.local<int>("test.count"), 0);
    }
    Frame next;  // a later frame's context over the same store
    next.ctx.locals = &store;
    EXPECT_EQ(next.ctx.local<Model>("test.model").frames, 3);
    // One entry each for "test.model" and "test.count"; repeated lookups add none.
    EXPECT_EQ(store.size(), 2u);
}

// The item's own group wins, then the context's currentGroup, then the groupOf entry for its
// groupKey. If all three are missing the name stays empty.
TEST(DockItems, PageNameFromTheFrameGroups)
{
    const struct {
        const char* group;
        const char* currentGroup;
        bool mapped;
        const char* expected;
    } rows[] = {
        {"OWN", "CURRENT", true, "OWN"},
        {"", "CURRENT", true, "CURRENT"},
        {"", "", true, "MAPPED"},
        {"", "", false, ""},
    };
    for (const auto& row : rows) {
        Frame f;
        f.ctx.currentGroup = row.currentGroup;
        if (row.mapped)
            f.ctx.groupOf[4] = "MAPPED";
        // A decoy under another key: the lookup has to use the item's groupKey, 4.
        f.ctx.groupOf[5] = "OTHER";
        DockItem item;
        item.groupKey = 4;
        item.group = row.group;
        f.ctx.dockItem(item);
        ASSERT_EQ(f.items.size(), 1u);
        EXPECT_EQ(f.items[0].group, row.expected);
    }
    Frame f;
    f.ctx.items = nullptr;
    f.ctx.dockItem(DockItem{});  // no list this frame: dropped
}

// A drag first decides its axis, then turns travel into value. Upward travel counts as design
// units times scale over 220: 55 units at scale 1 add 0.25, at scale 2 they add 0.5. Horizontal
// travel is divided by the width, so 40 of 200 adds 0.2, and without a width it adds nothing. Fine
// mode takes a fifth of that: 0.5 becomes 0.1 and 0.2 becomes 0.04.
TEST(ValueDrag, AxisThenTravel)
{
    const struct {
        const char* name;
        float scale;
        float width;
        bool fine;
        float dx, dy;  // after the axis is decided, design units
        float decideX, decideY;
        float expected;
    } rows[] = {
        {"220 panel units up cover the range", 1, 0, false, 0, -110, 0, -5, 1.0f},
        {"half of it", 1, 0, false, 0, -55, 0, -5, 0.75f},
        {"downwards", 1, 0, false, 0, 55, 0, 5, 0.25f},
        {"design units count at the frame's scale", 2, 0, false, 0, -55, 0, -5, 1.0f},
        {"fine flag", 1, 0, true, 0, -110, 0, -5, 0.6f},
        {"far to the side is fine", 1, 0, false, 0, -110, 45, -50, 0.6f},
        {"horizontal across the width", 1, 200, false, 40, 0, 10, 1, 0.7f},
        {"horizontal needs a width", 1, 0, false, 40, 0, 10, 1, 0.5f},
        {"horizontal, fine", 1, 200, true, 40, 0, 10, 1, 0.54f},
        {"clamped at the top", 1, 0, false, 0, -400, 0, -5, 1.0f},
    };
    for (const auto& row : rows) {
        Frame f;
        f.ctx.scale = row.scale;
        f.pointer(100, 100);
        ValueDrag d;
        d.begin(f.ctx, 0.5f);
        // Dividing by the scale keeps this move equally long in panel units in every row, so the
        // axis must stay undecided, which is 0, at scale 2 as well.
        f.pointer(100 + 2 / row.scale, 100 + 3 / row.scale);  // 3 panel units: nothing decided yet
        EXPECT_FLOAT_EQ(d.update(f.ctx, row.width), 0.5f) << row.name;
        EXPECT_EQ(d.axis, 0) << row.name;
        f.pointer(100 + row.decideX, 100 + row.decideY);
        EXPECT_FLOAT_EQ(d.update(f.ctx, row.width), 0.5f) << row.name;  // the deciding move is not travel
        // Offset from the deciding point, because travel is counted from there and not from the
        // press at 100, 100.
        f.pointer(100 + row.decideX + row.dx, 100 + row.decideY + row.dy);
        // Has to follow the pointer call, which resets the input.
        f.ctx.input.fine = row.fine;
        EXPECT_NEAR(d.update(f.ctx, row.width), row.expected, 1e-5) << row.name;
    }
}

TEST(ValueDrag, StartValueIsClamped)
{
    Frame f;
    ValueDrag d;
    // NaN needs its own handling: comparisons with it are false, so a plain clamp would let it
    // through. It must start the drag at 0.
    for (auto [in, out] : {std::pair{-0.5f, 0.0f}, {1.5f, 1.0f}, {kNaN, 0.0f}, {0.3f, 0.3f}}) {
        d.begin(f.ctx, in);
        EXPECT_EQ(d.value, out) << in;
    }
}

TEST(HitPicker, NearestTargetWithATouchSizedArea)
{
    Frame f;
    // Both targets are 10 units away, and on a tie the one offered first is kept. The distance is
    // measured to the rectangle as given, although its enlarged hit area already contains the
    // point.
    HitPicker tie(f.ctx, 50, 50);
    tie.rect(1, {30, 40, 10, 20}, 0);  // 10 units to the left
    tie.rect(2, {60, 40, 10, 20}, 0);  // 10 units to the right
    EXPECT_EQ(tie.best, 1);
    EXPECT_FLOAT_EQ(tie.bestDistance, 10);

    HitPicker inside(f.ctx, 50, 50);
    // The enlarged area of this small target, 25 to 69 across and 10 to 54 down, also contains the
    // point. The later target still wins because its distance is smaller.
    inside.rect(1, {45, 30, 4, 4}, 0);
    inside.rect(2, {40, 40, 20, 20}, 0);  // contains the point: distance 0
    EXPECT_EQ(inside.best, 2);

    // The hit area is at least 44 panel units wide, which is 44 / scale in design units, centred
    // on the target at 102. Its right edge is outside, so 124.0 misses where 123.9 hits. A result
    // of -1 means no target was hit, since 0 is an ordinary id.
    const struct {
        float scale;
        float pad;
        float px;
        int expected;
    } rows[] = {
        {1, 0, 123.9f, 0},   // a 4-unit target grows to 44 about its centre: 80..124
        {1, 0, 124.0f, -1},
        {2, 0, 112.9f, 0},   // 22 design units at scale 2: 91..113
        {2, 0, 113.1f, -1},
        {2, 10, 113.1f, 0},  // the pad grows it first, to 24 units: 90..114
    };
    for (const auto& row : rows) {
        Frame g;
        g.ctx.scale = row.scale;
        HitPicker p(g.ctx, row.px, 100);
        p.rect(0, {100, 98, 4, 4}, row.pad);
        EXPECT_EQ(p.best, row.expected) << row.scale << " " << row.px;
    }
}

}  // namespace
}  // namespace corvane::app::panels
