// The compressor's editor through its built module, as a Linux host runs it under Xvfb: the
// panel drawn into the child window at its size and pixel ratio, the host's sizes in pixels,
// the cards played with the pointer, the Style list's menu, the preset field, and the clock
// settling when nothing moves. Cards are found from the panel's own layout.
#include <gtest/gtest.h>

#include "tests/view/EditorSupport.h"
#include "state/Dictionary.h"
#include "state/State.h"
#include "tests/support/RealTimeAudio.h"
#include "tests/view/CompressorLayout.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace corvane::viewtest {
namespace {

constexpr sb::Vst::ParamID kThresholdId = 0;
constexpr sb::Vst::ParamID kStyleId = 12;
constexpr sb::Vst::ParamID kAutoReleaseId = 13;

void press(Editor& e, Window child, float x, float y)
{
    e.parent->moveTo(child, static_cast<int>(x), static_cast<int>(y));
    e.parent->press();
}

void click(Editor& e, Window child, float x, float y)
{
    e.parent->click(child, static_cast<int>(x), static_cast<int>(y));
}

size_t count(const std::vector<Call>& calls, Kind kind)
{
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
}

// One host gesture on id: a begin, performs, an end, nothing else; the last value sent.
void expectOneGesture(const std::vector<Call>& calls, sb::Vst::ParamID id, double last)
{
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, Kind::begin);
    EXPECT_EQ(calls.back().kind, Kind::end);
    EXPECT_EQ(count(calls, Kind::begin), 1u);
    EXPECT_EQ(count(calls, Kind::end), 1u);
    for (const Call& c : calls)
        EXPECT_EQ(c.id, id);
    EXPECT_NEAR(calls[calls.size() - 2].value, last, 1e-6);
}

bool endsWithEnd(Plugin& p)
{
    const std::vector<Call> calls = sent(p);
    return !calls.empty() && calls.back().kind == Kind::end;
}

// Attaches the editor: its child window once viewable, with its size; 0 without one.
Window attachChild(Editor& e, int& width, int& height)
{
    bool viewable = false;
    if (e.attach() != sb::kResultOk)
        return 0;
    const Window child = e.child();
    return child && e.parent->geometry(child, width, height, viewable) ? child : 0;
}

// A compressor with its editor open at the default size, the panel drawn, no edits recorded.
struct OpenCompressor {
    OpenCompressor() : plugin(newPlugin(compressor())), editor(*plugin), layout(compressorLayout(554, 323))
    {
        EXPECT_EQ(editor.attach(), sb::kResultOk);
        child = editor.child();
        EXPECT_NE(child, 0u);
        EXPECT_TRUE(editor.until([&] { return panelDrawn(editor, child, layout, 1); }));
        edits(*plugin);
    }
    bool ok() const { return child != 0; }
    double normalized(sb::Vst::ParamID id, double plain) const
    {
        return plugin->controller()->plainParamToNormalized(id, plain);
    }

    std::unique_ptr<Plugin> plugin;
    Editor editor;
    CompressorLayout layout;
    Window child = 0;
};

class CompressorEditor : public DisplayTest {};

TEST_F(CompressorEditor, OpensAtDefaultSizeWithThePanelDrawnAndResizes)
{
    auto plugin = newPlugin(compressor());
    Editor editor(*plugin);
    EXPECT_EQ(plugin->controller()->createView("other"), nullptr);
    ASSERT_TRUE(editor.create());
    sb::ViewRect size;
    ASSERT_EQ(editor.view->getSize(&size), sb::kResultTrue);
    EXPECT_EQ(size.getWidth(), 554);
    EXPECT_EQ(size.getHeight(), 323);
    EXPECT_EQ(editor.view->isPlatformTypeSupported("X11EmbedWindowID"), sb::kResultTrue);
    EXPECT_EQ(editor.view->isPlatformTypeSupported("HWND"), sb::kResultFalse);
    EXPECT_EQ(editor.view->canResize(), sb::kResultTrue);

    int w = 0, h = 0;
    bool viewable = false;
    const Window child = attachChild(editor, w, h);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(std::pair(w, h), std::pair(554, 323));
    EXPECT_EQ(editor.loop.handlerCount(), 1u);
    EXPECT_TRUE(editor.until([&] { return editor.loop.timerIntervals() == std::vector<unsigned>{8}; }));
    const CompressorLayout layout = compressorLayout(554, 323);
    EXPECT_TRUE(editor.until([&] { return panelDrawn(editor, child, layout, 1); }));

    struct Constraint {
        int width, height, wantWidth, wantHeight;
    };
    for (const Constraint& c : {Constraint{300, 500, 360, 500}, Constraint{1000, 240, 1000, 240},
                                Constraint{100, 100, 360, 240}}) {
        sb::ViewRect r(0, 0, c.width, c.height);
        EXPECT_EQ(editor.view->checkSizeConstraint(&r), sb::kResultTrue);
        EXPECT_EQ(std::pair(r.getWidth(), r.getHeight()), std::pair(c.wantWidth, c.wantHeight));
    }
    EXPECT_EQ(editor.view->checkSizeConstraint(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(editor.view->onSize(nullptr), sb::kInvalidArgument);

    // The host resizes its window, then the view: the panel is laid out anew for the size.
    sb::ViewRect bigger(0, 0, 800, 500);
    editor.parent->resize(800, 500);
    EXPECT_EQ(editor.view->onSize(&bigger), sb::kResultTrue);
    EXPECT_TRUE(editor.until([&] { return editor.parent->geometry(child, w, h, viewable) && w == 800 && h == 500; }));
    const CompressorLayout big = compressorLayout(800, 500);
    EXPECT_NE(big.dock.y, layout.dock.y);
    EXPECT_TRUE(editor.until([&] { return panelDrawn(editor, child, big, 1); }));

    editor.close();
    EXPECT_TRUE(editor.parent->children().empty());
    EXPECT_EQ(editor.loop.handlerCount(), 0u);
    EXPECT_EQ(editor.loop.timerCount(), 0u);
    EXPECT_EQ(editor.frame.heldReferences(), 0);
}

// VST 3 view sizes on Linux are pixels: at Xft.dpi 192 the editor asks for twice its size in
// points, and when the ratio changes while it is open it asks the host to keep its points.
TEST_F(CompressorEditor, SizesArePixelsAtThePixelRatioOfXftDpi)
{
    auto plugin = newPlugin(compressor());
    Editor editor(*plugin);
    struct Reset {
        vst3host::X11Window& w;
        ~Reset() { w.setXftDpi(0); }  // the screen is shared by every test that follows
    } reset{*editor.parent};
    editor.parent->setXftDpi(192);
    ASSERT_TRUE(editor.create());
    sb::ViewRect size;
    ASSERT_EQ(editor.view->getSize(&size), sb::kResultTrue);
    EXPECT_EQ(std::pair(size.getWidth(), size.getHeight()), std::pair(1109, 647));  // 554.4 x 323.4 points
    sb::ViewRect small(0, 0, 300, 500);
    editor.view->checkSizeConstraint(&small);
    EXPECT_EQ(std::pair(small.getWidth(), small.getHeight()), std::pair(720, 500));
    editor.parent->resize(size.getWidth(), size.getHeight());  // a host sizes its window from getSize
    editor.frame.resizeParent = [&](int w, int h) { editor.parent->resize(w, h); };

    int w = 0, h = 0;
    bool viewable = false;
    const Window child = attachChild(editor, w, h);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(std::pair(w, h), std::pair(1109, 647));
    const CompressorLayout doubled = compressorLayout(1109 / 2.0, 647 / 2.0);
    EXPECT_TRUE(editor.until([&] { return panelDrawn(editor, child, doubled, 2); }));

    // The desktop goes back to 96 dpi: the view asks to keep its 554.5 x 323.5 points.
    editor.parent->setXftDpi(0);
    EXPECT_TRUE(editor.until([&] { return !editor.frame.resizeRequests().empty(); }));
    ASSERT_EQ(editor.frame.resizeRequests().size(), 1u);
    EXPECT_EQ(std::pair(editor.frame.resizeRequests()[0].getWidth(), editor.frame.resizeRequests()[0].getHeight()),
              std::pair(555, 324));
    EXPECT_TRUE(editor.until([&] { return editor.parent->geometry(child, w, h, viewable) && w == 555; }));
    EXPECT_EQ(h, 324);
    ASSERT_EQ(editor.view->getSize(&size), sb::kResultTrue);
    EXPECT_EQ(std::pair(size.getWidth(), size.getHeight()), std::pair(555, 324));
    EXPECT_TRUE(editor.until([&] { return panelDrawn(editor, child, compressorLayout(555, 324), 1); }));

    // A host that refuses: the window keeps its pixels, the panel its smaller size in points.
    editor.frame.refuseResize = true;
    editor.parent->setXftDpi(144);
    EXPECT_TRUE(editor.until([&] { return editor.frame.resizeRequests().size() == 2; }));
    EXPECT_EQ(editor.frame.resizeRequests()[1].getWidth(), 833);
    editor.loop.runFor(50);
    ASSERT_TRUE(editor.parent->geometry(child, w, h, viewable));
    EXPECT_EQ(std::pair(w, h), std::pair(555, 324));
    EXPECT_TRUE(editor.until([&] { return panelDrawn(editor, child, compressorLayout(370, 216), 1.5); }));
    sb::ViewRect tiny(0, 0, 10, 10);
    editor.view->checkSizeConstraint(&tiny);
    EXPECT_EQ(std::pair(tiny.getWidth(), tiny.getHeight()), std::pair(540, 360));
}

// A click on a toggle card comes as press and release between two frames; the dock still
// sees a tap, and the host one gesture that switches Auto Release on.
TEST_F(CompressorEditor, ToggleCardClickIsOneGesture)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    const Box card = o.layout.cards.at("comp.autoRelease");
    click(o.editor, o.child, card.cx(), card.cy());
    EXPECT_TRUE(o.editor.until([&] { return endsWithEnd(*o.plugin); }));
    o.editor.loop.runFor(50);  // and nothing after it
    expectOneGesture(edits(*o.plugin), kAutoReleaseId, 1.0);
}

TEST_F(CompressorEditor, KnobDragIsOneGestureAndADoubleClickResetsIt)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    Plugin& plugin = *o.plugin;
    Editor& editor = o.editor;
    const Box knob = o.layout.cards.at("comp.THRESHOLD");
    auto lastValue = [&] {
        const std::vector<Call> calls = sent(plugin);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == Kind::perform)
                return it->value;
        return 2.0;
    };

    // Downwards from the default at the top of the range: the first step decides that this
    // is a value drag and opens the gesture, each further one lowers the value.
    press(editor, o.child, knob.cx(), knob.cy());
    editor.parent->moveTo(o.child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()) + 8);
    EXPECT_TRUE(editor.until([&] { return count(sent(plugin), Kind::begin) == 1; }));
    double before = 1.0;
    for (int step = 1; step <= 4; ++step) {
        editor.parent->moveTo(o.child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()) + 8 + 12 * step);
        EXPECT_TRUE(editor.until([&] { return lastValue() < before; })) << "step " << step;
        before = lastValue();
    }
    editor.parent->release();
    EXPECT_TRUE(editor.until([&] { return endsWithEnd(plugin); }));
    const std::vector<Call> drag = edits(plugin);
    expectOneGesture(drag, kThresholdId, before);
    EXPECT_GE(count(drag, Kind::perform), 4u);
    EXPECT_LT(before, 0.9);

    // Two clicks in quick succession: back to the default, 0 dB, in one gesture.
    click(editor, o.child, knob.cx(), knob.cy());
    click(editor, o.child, knob.cx() + 2, knob.cy());
    EXPECT_TRUE(editor.until([&] { return endsWithEnd(plugin) && lastValue() == 1.0; }));
    editor.loop.runFor(50);
    expectOneGesture(edits(plugin), kThresholdId, 1.0);
}

// A wheel notch through the X server (button 5, down) steps the knob under the pointer and
// reaches the host as one begin, perform and end, the end once the burst's pause has passed.
TEST_F(CompressorEditor, WheelNotchIsOneGesture)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    const Box knob = o.layout.cards.at("comp.THRESHOLD");
    o.editor.parent->moveTo(o.child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()));
    o.editor.loop.runFor(50);
    o.editor.parent->press(5);
    o.editor.parent->release(5);
    EXPECT_TRUE(o.editor.until([&] { return endsWithEnd(*o.plugin); }));
    o.editor.loop.runFor(50);
    const std::vector<Call> calls = edits(*o.plugin);
    ASSERT_GE(calls.size(), 3u);
    const double stepped = calls[calls.size() - 2].value;
    expectOneGesture(calls, kThresholdId, stepped);
    EXPECT_LT(stepped, 1.0);
    EXPECT_GT(stepped, 0.95);
}

// Right-click on a card, "Enter Value…" from its menu by keyboard, a value typed over the
// selected text and Return: one gesture with the typed value.
TEST_F(CompressorEditor, TypedValueFromTheCardsMenuIsOneGesture)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    vst3host::X11Window& host = *o.editor.parent;
    const Box knob = o.layout.cards.at("comp.THRESHOLD");
    host.click(o.child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()), 3);
    ASSERT_TRUE(o.editor.until([&] { return topPopup(host) != 0; }));
    host.key(XK_Down);
    host.key(XK_Return);
    Display* d = host.display();
    ASSERT_TRUE(o.editor.until([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return topPopup(host) == 0 && focus != 0 && focus != PointerRoot && focus != host.id() && focus != o.child;
    }));
    for (KeySym k : {XK_minus, XK_1, XK_2, XK_comma, XK_5})
        host.key(k);
    host.key(XK_Return);
    ASSERT_TRUE(o.editor.until([&] { return endsWithEnd(*o.plugin); }));
    o.editor.loop.runFor(50);
    expectOneGesture(edits(*o.plugin), kThresholdId, o.normalized(kThresholdId, -12.5));
}

// A host that offers its own parameter menu: its items follow ours in our menu when it can
// run them through their targets; otherwise it shows ours after its own.
TEST_F(CompressorEditor, HostsParameterMenuFollowsOurs)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    vst3host::X11Window& host = *o.editor.parent;
    vst3host::ComponentHandler& handler = o.plugin->handler();
    const Box knob = o.layout.cards.at("comp.THRESHOLD");
    const int x = static_cast<int>(knob.cx()), y = static_cast<int>(knob.cy());

    handler.offerContextMenus({"Show Automation", "MIDI Learn"}, true);
    host.click(o.child, x, y, 3);
    ASSERT_TRUE(o.editor.until([&] { return topPopup(host) != 0; }));
    ASSERT_EQ(handler.contextMenus().size(), 1u);
    const vst3host::ContextMenu& targeted = *handler.contextMenus()[0];
    EXPECT_EQ(targeted.param(), kThresholdId);
    EXPECT_FALSE(targeted.poppedUp());
    for (int i = 0; i < 4; ++i)  // Enter Value, Reset to Default, then the host's two
        host.key(XK_Down);
    host.key(XK_Return);
    EXPECT_TRUE(o.editor.until([&] { return !targeted.executed().empty(); }));
    EXPECT_EQ(targeted.executed(), (std::vector<sb::int32>{101}));
    EXPECT_TRUE(edits(*o.plugin).empty());

    handler.offerContextMenus({"Show Automation"}, false);
    host.click(o.child, x, y, 3);
    ASSERT_TRUE(o.editor.until([&] { return handler.contextMenus().size() == 2; }));
    o.editor.loop.runFor(100);
    EXPECT_EQ(topPopup(host), 0u);  // the host's menu, not ours
    vst3host::ContextMenu& shown = *handler.contextMenus()[1];
    EXPECT_TRUE(shown.poppedUp());
    EXPECT_EQ(shown.titles(), (std::vector<std::string>{"Show Automation", "--", "Enter Value\u2026", "Reset to Default"}));
    EXPECT_NEAR(shown.popupX(), x, 1);
    EXPECT_NEAR(shown.popupY(), y, 1);
    ASSERT_TRUE(shown.choose(3));  // the user picks our Reset to Default there
    EXPECT_TRUE(o.editor.until([&] { return endsWithEnd(*o.plugin); }));
    expectOneGesture(edits(*o.plugin), kThresholdId, 1.0);
}

TEST_F(CompressorEditor, StyleListOpensItsMenuAndAChoiceIsOneGesture)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    Editor& editor = o.editor;
    click(editor, o.child, o.layout.styleList.cx(), o.layout.styleList.cy());
    Window popup = 0;
    ASSERT_TRUE(editor.until([&] { return (popup = topPopup(*editor.parent)) != 0; }));
    // The selected style ("Clean") is highlighted; the next one down is "Classic".
    editor.parent->key("Down");
    editor.parent->key("Return");
    EXPECT_TRUE(editor.until([&] { return topPopup(*editor.parent) == 0; }));
    EXPECT_TRUE(editor.until([&] { return endsWithEnd(*o.plugin); }));
    editor.loop.runFor(50);
    expectOneGesture(edits(*o.plugin), kStyleId, o.normalized(kStyleId, 1));
}

TEST_F(CompressorEditor, PresetFieldPicksAFactoryPresetAsTriplesAndRenamesTheCurrentPreset)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    Editor& editor = o.editor;
    click(editor, o.child, o.layout.preset.x + 12, o.layout.preset.cy());
    ASSERT_TRUE(editor.until([&] { return topPopup(*editor.parent) != 0; }));
    // Down, Down: past "Default" to "Vocal", the second factory preset.
    editor.parent->key("Down");
    editor.parent->key("Down");
    editor.parent->key("Return");
    EXPECT_TRUE(editor.until([&] { return topPopup(*editor.parent) == 0; }));
    editor.loop.runFor(50);
    expectPresetTriples(edits(*o.plugin));
    std::vector<uint8_t> state;
    ASSERT_TRUE(o.plugin->saveState(state));
    const auto dictionary = desktop::state::decode(state.data(), state.size());
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->string("CorvaneDevezPresetName").value_or(""), "Vocal");
}

// Without audio the panel settles and the clock drops to 30 Hz; audio brings it back.
TEST_F(CompressorEditor, ClockSettlesWhenIdleAndFollowsAudio)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    Editor& editor = o.editor;
    auto intervals = [&] { return editor.loop.timerIntervals(); };
    EXPECT_TRUE(editor.until([&] { return intervals() == std::vector<unsigned>{33}; }));
    ASSERT_TRUE(o.plugin->start(48000, 256));
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    auto has = [](const std::vector<unsigned>& t, unsigned v) { return std::count(t.begin(), t.end(), v) == 1; };
    EXPECT_TRUE(editor.until([&] {
        o.plugin->process(in, out, 2, 256);
        return has(intervals(), 8);
    }));
    o.plugin->stop();
}

TEST_F(CompressorEditor, FramesStopOverProcessedSilenceAndComeBackWithSoundOrAPlayingTransport)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    Editor& editor = o.editor;
    vst3host::DamageCounter presented(*editor.parent, o.child);
    ASSERT_TRUE(presented.ok()) << "no DAMAGE extension on this display";
    o.plugin->controller()->setParamNormalized(901, 0.0);  // a 2 s history settles sooner
    ASSERT_TRUE(o.plugin->start(48000, 512));
    auto thread = std::make_unique<testsupport::RealTimeAudio>(*o.plugin);
    testsupport::RealTimeAudio& audio = *thread;

    // Frames presented over the next ms milliseconds of a pumped run loop.
    auto framesIn = [&](int ms) {
        int n = 0;
        editor.until([&] { return (n += presented.take(), false); }, ms);
        return n;
    };
    auto settles = [&] {
        for (int second = 0; second < 12; ++second)
            if (framesIn(1000) <= 1)
                return true;
        return false;
    };
    ASSERT_TRUE(settles()) << "the editor keeps drawing silence";
    EXPECT_LE(framesIn(3000), 3) << "at most one frame a second once settled";
    const std::vector<unsigned> timers = editor.loop.timerIntervals();  // the latency check's 250 ms beside
    EXPECT_EQ(std::count(timers.begin(), timers.end(), 16u), 1) << "idle over audio: 60 Hz ticks";

    // Sound: one of the first two frames after its first block shows the input bars lit.
    const float meterY = o.layout.meters.y + o.layout.meters.h * 0.8f;
    auto meterRow = [&] {
        return editor.parent->row(o.child, static_cast<int>(o.layout.meters.x), static_cast<int>(meterY),
                                  static_cast<int>(o.layout.meters.w));
    };
    const std::vector<int64_t> quiet = meterRow();
    ASSERT_FALSE(quiet.empty());
    audio.level = 0.5f;
    ASSERT_TRUE(editor.until([&] { return audio.soundBlocks.load() > 0; }));
    presented.take();
    int frames = 0;
    bool lit = false;
    editor.until([&] {
        if (presented.take() == 0)
            return false;
        ++frames;
        const std::vector<int64_t> now = meterRow();
        for (size_t i = 0; i < now.size() && i < quiet.size(); ++i)
            lit = lit || colourDistance(now[i], quiet[i]) > 40;
        return lit || frames >= 2;
    });
    EXPECT_TRUE(lit) << "the first sound is drawn within two frames (" << frames << " presented)";

    // A playing transport over silence moves the beat grid: frames go on.
    audio.level = 0;
    ASSERT_TRUE(settles());
    audio.playing = true;
    framesIn(500);
    EXPECT_GE(framesIn(1000), 10) << "frames while the transport plays";
    thread.reset();
    o.plugin->stop();
}

// The component goes first: the clock stops, clicks reach nothing, the panel is released.
TEST_F(CompressorEditor, OutlivesTerminate)
{
    OpenCompressor o;
    ASSERT_TRUE(o.ok());
    o.plugin->terminate();
    EXPECT_TRUE(o.editor.until([&] { return o.editor.loop.timerCount() == 0; }));
    const Box card = o.layout.cards.at("comp.autoRelease");
    click(o.editor, o.child, card.cx(), card.cy());
    o.editor.loop.runFor(100);
    EXPECT_TRUE(edits(*o.plugin).empty());
    o.editor.close();
}

}  // namespace
}  // namespace corvane::viewtest
