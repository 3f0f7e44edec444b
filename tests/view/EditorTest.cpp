// The editor through the built modules, as a Linux host runs it under Xvfb: the compressor's
// own module for bad parents and lifecycles, the editor test module (tests/view/
// EditorTestEffect.h) for frames, the clock, pointer input and menus. The compressor's panel
// itself is played in CompressorEditorTest.cpp.
#include <gtest/gtest.h>

#include "tests/view/EditorSupport.h"
#include "tests/view/EditorTestEffect.h"

#include <X11/Xlib.h>
#include <GL/glx.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace corvane::viewtest {
namespace {

std::pair<int, int> sizeOf(Editor& editor, Window w)
{
    int width = -1, height = -1;
    bool viewable = false;
    editor.parent->geometry(w, width, height, viewable);
    return {width, height};
}

int errorsSeen = 0;
int countErrors(Display*, XErrorEvent*)
{
    ++errorsSeen;
    return 0;
}

class EditorX11 : public DisplayTest {};

TEST_F(EditorX11, BadParentsAndPlatformsFailCleanly)
{
    auto plugin = newPlugin(compressor());
    Editor editor(*plugin);
    ASSERT_TRUE(editor.create());
    EXPECT_EQ(editor.view->attached(nullptr, "X11EmbedWindowID"), sb::kResultFalse);
    EXPECT_EQ(editor.view->attached(editor.parent->parent(), "HWND"), sb::kResultFalse);
    EXPECT_EQ(editor.view->attached(editor.parent->parent(), nullptr), sb::kResultFalse);

    // A window id that does not exist: the error is ours to catch, not the host's handler's.
    errorsSeen = 0;
    XErrorHandler previous = XSetErrorHandler(countErrors);
    void* bogus = reinterpret_cast<void*>(uintptr_t{0x3FFFFFF0});
    EXPECT_EQ(editor.view->attached(bogus, "X11EmbedWindowID"), sb::kResultFalse);
    XSync(editor.parent->display(), False);
    EXPECT_EQ(XSetErrorHandler(previous), &countErrors);  // the host's handler is back in place
    EXPECT_EQ(errorsSeen, 0);
    EXPECT_EQ(editor.view->removed(), sb::kResultOk);

    // No display to reach.
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":93", 1);
    EXPECT_EQ(editor.view->attached(editor.parent->parent(), "X11EmbedWindowID"), sb::kResultFalse);
    setenv("DISPLAY", display.c_str(), 1);

    // After all that it still opens, once.
    EXPECT_EQ(editor.attach(), sb::kResultOk);
    EXPECT_EQ(editor.view->attached(editor.parent->parent(), "X11EmbedWindowID"), sb::kResultFalse);
    EXPECT_NE(editor.child(), 0u);
}

TEST_F(EditorX11, HostDestroysItsWindowBeforeRemoved)
{
    auto plugin = newPlugin(testModule());
    Editor editor(*plugin);
    ASSERT_EQ(editor.attach(), sb::kResultOk);
    ASSERT_NE(editor.child(), 0u);
    editor.loop.runFor(50);
    editor.parent->destroy();
    editor.loop.runFor(50);
    editor.close();
    EXPECT_EQ(editor.loop.timerCount(), 0u);
    EXPECT_EQ(editor.loop.handlerCount(), 0u);
}

TEST_F(EditorX11, FrameClockWarmsUpSlowsStopsAndHalvesInEconomy)
{
    auto plugin = newPlugin(testModule());
    Editor editor(*plugin);
    ASSERT_EQ(editor.attach(), sb::kResultOk);
    const Window child = editor.child();
    ASSERT_NE(child, 0u);
    auto intervals = [&] { return editor.loop.timerIntervals(); };
    // The clock starts once the plug-in has seen its window mapped.
    EXPECT_TRUE(editor.until([&] { return intervals() == std::vector<unsigned>{8}; }, 5000));

    // Warm-up frames draw the panel: the knob's red square, the background around it.
    editor.until([&] { return editor.parent->pixel(child, px(250), px(200)) == 0xFF0000; });
    EXPECT_EQ(editor.parent->pixel(child, px(250), px(200)), 0xFF0000);
    EXPECT_EQ(editor.parent->pixel(child, px(150), 0), kBackgroundTop);

    // Nothing changes: after 60 warm-up frames and 60 idle ticks the clock drops to 30 Hz.
    EXPECT_TRUE(editor.until([&] { return intervals() == std::vector<unsigned>{33}; }));

    // A host change draws a frame and brings the full rate back.
    plugin->controller()->setParamNormalized(EditorTestEffect::kToggleId, 1.0);
    EXPECT_TRUE(editor.until([&] { return intervals() == std::vector<unsigned>{8}; }));
    EXPECT_TRUE(editor.until([&] { return editor.parent->pixel(child, px(70), px(200)) == 0xFFFFFF; }));

    plugin->controller()->setParamNormalized(904, 1.0);  // "Economy (60 Hz)"
    EXPECT_TRUE(editor.until([&] { return intervals() == std::vector<unsigned>{16}; }));

    editor.parent->unmap();
    EXPECT_TRUE(editor.until([&] { return editor.loop.timerCount() == 0; }));
    const int firings = editor.loop.timerFirings();
    editor.loop.runFor(100);
    EXPECT_EQ(editor.loop.timerFirings(), firings);
    editor.parent->map();
    EXPECT_TRUE(editor.until([&] { return intervals() == std::vector<unsigned>{16}; }));
}

TEST_F(EditorX11, FramesLeaveTheHostsGlContextCurrent)
{
    // The host draws with GL on the same thread, into a window of its own.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* vi = glXChooseVisual(d, DefaultScreen(d), attributes);
    ASSERT_TRUE(vi);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(d, DefaultRootWindow(d), vi->visual, AllocNone);
    const Window hostWindow = XCreateWindow(d, DefaultRootWindow(d), 700, 0, 64, 64, 0, vi->depth, InputOutput,
                                            vi->visual, CWColormap, &wa);
    GLXContext hostContext = glXCreateContext(d, vi, nullptr, True);
    ASSERT_TRUE(hostContext);
    ASSERT_TRUE(glXMakeCurrent(d, hostWindow, hostContext));

    {
        Opened o;
        ASSERT_TRUE(o.ok());
        o.editor.loop.runFor(200);  // frames drawn on the plug-in's own context
        EXPECT_EQ(glXGetCurrentContext(), hostContext);
        EXPECT_EQ(glXGetCurrentDrawable(), hostWindow);
        EXPECT_EQ(glXGetCurrentDisplay(), d);
    }
    EXPECT_EQ(glXGetCurrentContext(), hostContext);  // removed() too

    // With no host context, ours is not left current either.
    glXMakeCurrent(d, None, nullptr);
    {
        Opened o;
        ASSERT_TRUE(o.ok());
        o.editor.loop.runFor(100);
        EXPECT_EQ(glXGetCurrentContext(), nullptr);
    }
    glXDestroyContext(d, hostContext);
    XDestroyWindow(d, hostWindow);
    XFree(vi);
    XCloseDisplay(d);
}

TEST_F(EditorX11, PointerEditsArriveAsGestures)
{
    Opened o;
    ASSERT_TRUE(o.ok());
    Plugin* plugin = o.plugin.get();
    Editor& editor = o.editor;
    const Window child = o.child;
    auto settle = [&] { editor.loop.runFor(120); };

    // A click on the toggle: one begin, one perform of 1, one end.
    editor.parent->click(child, px(70), px(200));
    settle();
    EXPECT_EQ(edits(*plugin), (std::vector<Call>{{Kind::begin, 14, 0, 0}, {Kind::perform, 14, 1.0, 0},
                                                 {Kind::end, 14, 0, 0}}));

    // A drag on the knob from its default (the top of the range) to the left: one begin,
    // performs, one end, the value falling.
    editor.parent->moveTo(child, px(290), px(200));
    editor.parent->press();
    settle();
    for (int x = 270; x >= 210; x -= 20) {
        editor.parent->moveTo(child, px(static_cast<float>(x)), px(200));
        settle();
    }
    editor.parent->release();
    settle();
    const std::vector<Call> drag = edits(*plugin);
    ASSERT_GE(drag.size(), 4u);
    EXPECT_EQ(drag.front().kind, Kind::begin);
    EXPECT_EQ(drag.back().kind, Kind::end);
    int begins = 0, ends = 0, performs = 0;
    for (const Call& c : drag) {
        EXPECT_EQ(c.id, EditorTestEffect::kKnobId);
        begins += c.kind == Kind::begin;
        ends += c.kind == Kind::end;
        performs += c.kind == Kind::perform;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(performs, 3);
    EXPECT_GT(drag[1].value, drag[drag.size() - 2].value);

    // A double click sets the default (0 dB, normalized 1) as one complete edit.
    editor.parent->click(child, px(250), px(200));
    editor.parent->click(child, px(252), px(200));
    settle();
    const std::vector<Call> twice = edits(*plugin);
    ASSERT_GE(twice.size(), 3u);
    const std::vector<Call> last(twice.end() - 3, twice.end());
    EXPECT_EQ(last, (std::vector<Call>{{Kind::begin, 0, 0, 0}, {Kind::perform, 0, 1.0, 0}, {Kind::end, 0, 0, 0}}));
}

TEST_F(EditorX11, ContextMenuByKeyboardAndPointer)
{
    Opened o;
    ASSERT_TRUE(o.ok());
    Plugin* plugin = o.plugin.get();
    Editor& editor = o.editor;
    const Window child = o.child;

    // Down selects the first item ("Style Punch" under the "Test" header), Return chooses it.
    editor.parent->click(child, 300, 200, 3);
    ASSERT_TRUE(editor.until([&] { return topPopup(*editor.parent) != 0; }));
    editor.parent->key("Down");
    editor.parent->key("Return");
    EXPECT_TRUE(editor.until([&] { return topPopup(*editor.parent) == 0; }));
    editor.loop.runFor(50);
    // Style is a list of eight: "Punch", index 2, is 2/7 normalized.
    EXPECT_EQ(edits(*plugin), (std::vector<Call>{{Kind::begin, 12, 0, 0}, {Kind::perform, 12, static_cast<double>(2.0f / 7.0f), 0},
                                                 {Kind::end, 12, 0, 0}}));

    // A click outside closes it without a choice.
    editor.parent->click(child, 300, 200, 3);
    ASSERT_TRUE(editor.until([&] { return topPopup(*editor.parent) != 0; }));
    editor.loop.runFor(400);
    editor.parent->click(editor.parent->id(), 5, 5);
    EXPECT_TRUE(editor.until([&] { return topPopup(*editor.parent) == 0; }));
    editor.loop.runFor(50);
    EXPECT_TRUE(edits(*plugin).empty());

    // The pointer: the item row lies 5 + 22 points below the menu's top, the menu at the click.
    editor.parent->click(child, 300, 200, 3);
    Window popup = 0;
    ASSERT_TRUE(editor.until([&] { return (popup = topPopup(*editor.parent)) != 0; }));
    editor.loop.runFor(400);
    editor.parent->click(popup, 40, 5 + 22 + 11);
    EXPECT_TRUE(editor.until([&] { return topPopup(*editor.parent) == 0; }));
    editor.loop.runFor(50);
    EXPECT_EQ(edits(*plugin).size(), 3u);
}

TEST_F(EditorX11, MenusStayOnTheScreen)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    XCloseDisplay(d);
    Opened o(sw - 560, sh - 330);  // in the screen's lower right corner
    ASSERT_TRUE(o.ok());
    Editor& editor = o.editor;
    editor.parent->click(o.child, 550, 318, 3);
    Window popup = 0;
    ASSERT_TRUE(editor.until([&] { return (popup = topPopup(*editor.parent)) != 0; }));
    XWindowAttributes a{};
    XGetWindowAttributes(editor.parent->display(), popup, &a);
    EXPECT_GE(a.x, 0);
    EXPECT_GE(a.y, 0);
    EXPECT_LE(a.x + a.width, sw);
    EXPECT_LE(a.y + a.height, sh);
    editor.parent->key("Escape");
    EXPECT_TRUE(editor.until([&] { return topPopup(*editor.parent) == 0; }));
}

TEST_F(EditorX11, EditorOutlivesTerminate)
{
    Opened o;
    ASSERT_TRUE(o.ok());
    Plugin* plugin = o.plugin.get();
    Editor& editor = o.editor;
    plugin->terminate();
    // The clock stops at its next tick, and clicks reach nothing.
    EXPECT_TRUE(editor.until([&] { return editor.loop.timerCount() == 0; }));
    editor.parent->click(editor.child(), px(70), px(200));
    editor.loop.runFor(100);
    EXPECT_TRUE(edits(*plugin).empty());
    editor.close();
}

TEST_F(EditorX11, TwoInstancesWithEditors)
{
    auto a = newPlugin(testModule());
    auto b = newPlugin(testModule());
    auto c = newPlugin(compressor());
    Editor ea(*a, true, 0, 0), eb(*b, true, 600, 0), ec(*c, true, 0, 400);
    ASSERT_EQ(ea.attach(), sb::kResultOk);
    ASSERT_EQ(eb.attach(), sb::kResultOk);
    ASSERT_EQ(ec.attach(), sb::kResultOk);
    const Window wa = ea.child(), wb = eb.child();
    ASSERT_NE(wa, 0u);
    ASSERT_NE(wb, 0u);
    ASSERT_NE(ec.child(), 0u);
    // Each instance's loop is its own here; a host would pump one. Pump both in turn.
    auto drawn = [](Editor& e, Window w) { return e.parent->pixel(w, px(250), px(200)) == 0xFF0000; };
    for (int i = 0; i < 100 && !(drawn(ea, wa) && drawn(eb, wb)); ++i) {
        ea.loop.runFor(10);
        eb.loop.runFor(10);
    }
    EXPECT_TRUE(drawn(ea, wa));
    EXPECT_TRUE(drawn(eb, wb));

    eb.parent->click(wb, px(70), px(200));
    for (int i = 0; i < 10; ++i) {
        ea.loop.runFor(10);
        eb.loop.runFor(10);
    }
    EXPECT_TRUE(edits(*a).empty());
    EXPECT_EQ(edits(*b).size(), 3u);
    // Closed in the other order than opened; a second view of one component after the first.
    ea.close();
    a.reset();
    // A host that releases the view without removed(): the view detaches itself.
    ec.view->release();
    ec.view = nullptr;
    EXPECT_TRUE(ec.parent->children().empty());
    EXPECT_EQ(ec.loop.handlerCount(), 0u);
    eb.close();
    Editor again(*b);
    ASSERT_EQ(again.attach(), sb::kResultOk);
    EXPECT_NE(again.child(), 0u);
}

TEST_F(EditorX11, TheLatencyCheckMovesToTheEditorsRunLoopAndBack)
{
    auto plugin = newPlugin(testModule());  // the host context offers no run loop
    ASSERT_TRUE(plugin->start(48000, 512));
    auto has250 = [](Editor& e) {
        const auto t = e.loop.timerIntervals();
        return std::count(t.begin(), t.end(), 250u) == 1;
    };
    {
        Editor editor(*plugin);
        ASSERT_EQ(editor.attach(), sb::kResultOk);
        EXPECT_TRUE(has250(editor));
        editor.close();
        EXPECT_EQ(editor.loop.timerCount(), 0u);  // withdrawn with the frame
    }
    plugin->stop();
}

TEST_F(EditorX11, WithoutAnyRunLoopTheWindowStillOpensAndCloses)
{
    auto plugin = newPlugin(testModule());
    Editor editor(*plugin, false);
    ASSERT_EQ(editor.attach(), sb::kResultOk);
    ASSERT_EQ(editor.parent->children().size(), 1u);
    EXPECT_EQ(sizeOf(editor, editor.parent->children()[0]), (std::pair{554, 323}));
    editor.close();
    EXPECT_TRUE(editor.parent->children().empty());
}

}  // namespace
}  // namespace corvane::viewtest
