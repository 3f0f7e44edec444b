// Host input no frame should trust: sizes, pointer positions, scroll and pixel ratios that
// are NaN, infinite, zero, negative or huge, and value callbacks that answer NaN or
// infinity. Each row runs a whole script (presses, a drag on the panel, a knob drag, a
// swipe, a menu choice) and checks that nothing non-finite reached NanoVG or the host.
// Its own binary: it counts allocations through a replaced global operator new.
#include "panels/Widgets.h"
#include "tests/panels/PanelHarness.h"
#include "tests/support/CountingNew.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace corvane::app::panels::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Everything a panel typically derives from the context: a value drag over the body, a
// snapped rule, a meter column and text at the pointer, an anchor, and dock items whose
// positions come from the host's values.
void robustPanel(PanelContext& ctx)
{
    for (double v : {double(ctx.width), double(ctx.height), double(ctx.scale), double(ctx.pointerX),
                     double(ctx.pointerY), double(ctx.input.scroll), double(ctx.pixelRatio), double(ctx.framePixelRatio), ctx.sampleRate,
                     double(ctx.dockReserve), double(ctx.headerHeight)})
        EXPECT_TRUE(std::isfinite(v)) << "the context hands the panel a non-finite number";
    EXPECT_GT(ctx.pixelRatio, 0);
    EXPECT_GT(ctx.framePixelRatio, 0);
    EXPECT_GT(ctx.sampleRate, 0);

    ValueDrag& drag = ctx.local<ValueDrag>("test.drag");
    const Interaction r = ctx.interact("test.body", {0, 36, ctx.width, 100}, true);
    if (r.pressed)
        drag.begin(ctx, ctx.value(1));
    if (r.active)
        ctx.nudge(1, drag.update(ctx, ctx.width));

    const PixelGrid grid(ctx.vg, ctx.framePixelRatio);
    nvgBeginPath(ctx.vg);
    nvgRect(ctx.vg, grid.lineX(10, 1), grid.lineY(140, 1), ctx.width / 2, grid.strokeY(1));
    nvgFillColor(ctx.vg, nvgRGB(255, 255, 255));
    nvgFill(ctx.vg);

    const float db = ctx.value(1) * -60;
    const QVKMeterChannel channels[4] = {{db, db, db, 0, 1}, {db, db, db, 0, 0}, {db, db, db, 0, 0}, {db, db, db, 0, 0}};
    qvk_ui_meter_column(ctx.vg, ctx.width - 40, 40, 30, ctx.height - 80, channels, 4, 0, -60, 1 / grid.yPixelsPerUnit);
    theme::text(ctx.vg, "here", ctx.pointerX, ctx.pointerY, 12, false, nvgRGB(255, 255, 255), NVG_ALIGN_LEFT, 0);

    PanelContext::MenuAnchor a;
    a.label = "test.menu";
    a.rect = {ctx.pointerX, ctx.pointerY, 20, 20};
    a.items = {"a", "b"};
    a.onChoose = [](PanelContext& c, int i) { c.set(2, float(i)); };
    ctx.anchors->push_back(a);

    knobs(ctx, "k", 8, 1, 0, "A");
    ctx.dockItem(toggle("t", 10, ctx, 1, "B"));
    ctx.dockItem(list("l", 11, ctx, 1, "B"));
    ctx.wantsFrame = ctx.viewOption(901, 0) > 0.5f;
}

bool finite(float v)
{
    return std::isfinite(v);
}

bool finitePaint(const NVGpaint& p)
{
    for (float v : p.xform)
        if (!finite(v))
            return false;
    return finite(p.extent[0]) && finite(p.extent[1]) && finite(p.radius) && finite(p.feather) &&
           finite(p.innerColor.r) && finite(p.innerColor.a) && finite(p.outerColor.g) && finite(p.outerColor.a);
}

// Nothing the frame handed NanoVG holds NaN or infinity.
void expectSaneDrawing(const testsupport::RecordingRenderer& rec, int frame)
{
    for (const testsupport::DrawCall& c : rec.calls()) {
        ASSERT_TRUE(finitePaint(c.paint)) << "frame " << frame;
        ASSERT_TRUE(finite(c.strokeWidth)) << "frame " << frame;
        for (float v : c.scissor.xform)
            ASSERT_TRUE(finite(v)) << "frame " << frame;
        const testsupport::Box b = c.box();
        ASSERT_TRUE(b.empty || (finite(b.x0) && finite(b.x1) && finite(b.y0) && finite(b.y1))) << "frame " << frame;
    }
}

struct Row {
    const char* name;
    float width = 720;
    float height = 420;
    float x = kNaN;  // replaces every scripted coordinate when not NaN ...
    bool nanPointer = false;  // ... or NaN itself
    float scroll = 0;
    float pixelRatio = 2;
    float answer = 0.5f;  // what the host's value callback says
    double sampleRate = 48000;
};

struct Outcome {
    long allocations;
    int edits;
};

// The scripted session. Coordinates are where things are at 720 x 420.
Outcome runScript(const Row& row)
{
    Harness h;
    h.width = row.width;
    h.height = row.height;
    h.host.callbacks.pixelRatio = row.pixelRatio;
    h.host.callbacks.sampleRate = row.sampleRate;
    h.host.callbacks.viewOptions[1] = row.answer;
    h.host.callbacks.presetName = "Preset name";
    static float answer;
    answer = row.answer;
    h.host.callbacks.value = [](void*, uint32_t) { return answer; };
    panelBody() = robustPanel;

    const auto at = [&](ZRPanelInput in) {
        if (row.nanPointer)
            in.x = in.y = kNaN;
        else if (!std::isnan(row.x))
            in.x = in.y = row.x;
        in.scroll = row.scroll;
        return in;
    };
    const std::vector<ZRPanelInput> script = {
        in::hover(-1, -1), in::hover(100, 100), in::press(100, 100), in::hold(100, 60), in::hold(150, 20),
        in::release(150, 20), in::press(300, 350), in::hold(300, 330), in::hold(300, 200), in::release(300, 200),
        in::press(300, 320), in::hold(200, 320), in::hold(-500, 320), in::release(-500, 320), in::press(100, 100, true),
        in::release(100, 100),
    };
    testsupport::countAllocations(true);
    const long before = testsupport::allocationCount();
    int frame = 0;
    for (const ZRPanelInput& in : script) {
        if (frame == 8)
            ZRPanelMenuChoose(&h.panel, "test.menu", 1);
        ZRPanelInput longPress = at(in);
        longPress.longPress = frame == 4;
        h.frame(longPress);
        expectSaneDrawing(h.rec, frame++);
    }
    for (int i = 0; i < 5; ++i)
        h.idle();
    const long allocations = testsupport::allocationCount() - before;
    testsupport::countAllocations(false);
    for (const testsupport::HostEdit& e : h.host.edits)
        EXPECT_TRUE(std::isfinite(e.value)) << "id " << e.id << " phase " << e.phase;
    return {allocations, int(h.host.edits.size())};
}

TEST(BadInput, EveryFrameStaysFinite)
{
    const Row rows[] = {
        {"ordinary"},
        {"NaN width", kNaN},
        {"NaN height", 720, kNaN},
        {"infinite size", kInf, kInf},
        {"minus infinite size", -kInf, -kInf},
        {"zero size", 0, 0},
        {"negative size", -720, -420},
        {"1e9 size", 1e9f, 1e9f},
        {"largest float size", FLT_MAX, FLT_MAX},
        {"NaN pointer", 720, 420, kNaN, true},
        {"infinite pointer", 720, 420, kInf},
        {"minus infinite pointer", 720, 420, -kInf},
        {"1e9 pointer", 720, 420, 1e9f},
        {"-1e9 pointer", 720, 420, -1e9f},
        {"NaN scroll", 720, 420, kNaN, false, kNaN},
        {"infinite scroll", 720, 420, kNaN, false, kInf},
        {"1e9 scroll", 720, 420, kNaN, false, 1e9f},
        {"NaN pixel ratio", 720, 420, kNaN, false, 0, kNaN},
        {"infinite pixel ratio", 720, 420, kNaN, false, 0, kInf},
        {"zero pixel ratio", 720, 420, kNaN, false, 0, 0},
        {"negative pixel ratio", 720, 420, kNaN, false, 0, -2},
        {"1e9 pixel ratio", 720, 420, kNaN, false, 0, 1e9f},
        {"tiny pixel ratio", 720, 420, kNaN, false, 0, 1e-30f},
        {"values answer NaN", 720, 420, kNaN, false, 0, 2, kNaN},
        {"values answer infinity", 720, 420, kNaN, false, 0, 2, kInf},
        {"values answer minus infinity", 720, 420, kNaN, false, 0, 2, -kInf},
        {"values answer 1e9", 720, 420, kNaN, false, 0, 2, 1e9f},
        {"NaN sample rate", 720, 420, kNaN, false, 0, 2, 0.5f, double(kNaN)},
        {"everything at once", kNaN, kInf, kNaN, true, kNaN, kNaN, kNaN, double(kInf)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runScript(row);
    }
}

TEST(BadInput, EditsStillHappenAroundBadValues)
{
    // A host answering NaN still gets whole gestures, read back as the default.
    Row nan{"values answer NaN"};
    nan.answer = kNaN;
    EXPECT_GT(runScript(nan).edits, 0);
    EXPECT_GT(runScript(Row{"ordinary"}).edits, 0);
}

TEST(BadInput, AllocationsDoNotGrowWithTheNumber)
{
    runScript(Row{"warm-up"});
    const auto allocations = [](float size, float pointer) {
        Row r{"measured"};
        r.width = r.height = size;
        r.x = pointer;
        return runScript(r).allocations;
    };
    const long atLimit = allocations(PanelFrame::kMaxExtent, 100);
    EXPECT_GT(atLimit, 0);  // the counter sees the frames' allocations
    for (float size : {1e5f, 1e9f, FLT_MAX})
        EXPECT_EQ(allocations(size, 100), atLimit) << size;
    const long near = allocations(720, 1e4f);
    for (float pointer : {1e5f, 1e9f, FLT_MAX})
        EXPECT_EQ(allocations(720, pointer), near) << pointer;
}

}  // namespace
}  // namespace corvane::app::panels::test
