// An editor opened as a Linux host opens one: createView, setFrame with a frame that offers a
// poll-based run loop, attached to a top-level X11 window; the run loop pumped for real time.
// The modules are the compressor's and the editor test module (tests/view/EditorTestEffect.h).
#pragma once

// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "tools/vst3host/Host.h"
#include "tools/vst3host/X11Host.h"

#include <GL/glx.h>
#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>

namespace corvane::viewtest {

namespace sb = Steinberg;
using vst3host::Module;
using vst3host::Plugin;

// Fails the test, rather than skipping it, when there is no display: scripts/test starts one.
inline bool haveDisplay()
{
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) {
        ADD_FAILURE() << "no DISPLAY: run the GUI tests under Xvfb (scripts/test starts one)";
        return false;
    }
    // Mesa loads its driver for a display's first GLX use and unloads it when the display
    // closes, so every editor would load it anew; what the driver keeps from each load then
    // shows as leaks of an unloaded module. One display with GLX in use for the whole run
    // keeps the driver loaded once.
    // fontconfig, which the plug-in loads, stays loaded for the same reason: its known leak
    // (tests/support/LeakSuppressions.cpp) is then named and suppressed.
    static Display* keep = [] {
        dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NODELETE);
        Display* k = XOpenDisplay(nullptr);
        int n = 0;
        if (k)
            XFree(glXChooseFBConfig(k, DefaultScreen(k), nullptr, &n));
        return k;
    }();
    return keep != nullptr;
}

// The GUI tests' fixture: skipped (after failing) without a display.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP();
    }
};

inline Module& loadModule(const char* path)
{
    std::string error;
    static std::map<std::string, std::unique_ptr<Module>> loaded;
    auto& m = loaded[path];
    if (!m)
        m = Module::load(path, &error);
    if (!m)
        throw std::runtime_error("cannot load " + std::string(path) + ": " + error);
    return *m;
}

// How long a GUI test waits for the editor to get somewhere: frames in software GL on a
// loaded machine take their time.
constexpr int kWaitMs = 8000;

struct Editor {
    // Editors open at once need parents apart: a covered window stops its clock.
    explicit Editor(Plugin& p, bool offerLoop = true, int x = 10, int y = 10)
        : plugin(p), frame(offerLoop ? &loop : nullptr)
    {
        std::string error;
        parent = vst3host::X11Window::open(554, 323, &error, x, y);
        if (!parent)
            ADD_FAILURE() << error;
    }
    ~Editor() { close(); }

    sb::IPlugView* create()
    {
        view = plugin.controller()->createView("editor");
        return view;
    }
    sb::tresult attach()
    {
        if (!parent || (!view && !create()))
            return sb::kResultFalse;
        view->setFrame(&frame);
        return view->attached(parent->parent(), "X11EmbedWindowID");
    }
    // Pumps the run loop until done() holds; false when it still does not after timeoutMs.
    bool until(const std::function<bool()>& done, int timeoutMs = kWaitMs) { return loop.runUntil(done, timeoutMs); }
    // The plug-in's child window once it is viewable; 0 if it does not appear.
    Window child()
    {
        Window w = 0;
        if (!parent)
            return 0;
        until([&] {
            const auto kids = parent->children();
            int width = 0, height = 0;
            bool viewable = false;
            w = kids.empty() ? 0 : kids[0];
            return w && parent->geometry(w, width, height, viewable) && viewable;
        });
        return w;
    }
    void close()
    {
        if (!view)
            return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    }

    Plugin& plugin;
    vst3host::PollRunLoop loop;
    vst3host::PlugFrame frame;
    std::unique_ptr<vst3host::X11Window> parent;
    sb::IPlugView* view = nullptr;
};

using Call = vst3host::ComponentHandler::Call;
using Kind = vst3host::ComponentHandler::Kind;

inline Module& compressor() { return loadModule(CORVANE_VST3_BUNDLE); }
inline Module& testModule() { return loadModule(CORVANE_EDITOR_TEST_BUNDLE); }

inline std::unique_ptr<Plugin> newPlugin(Module& m, bool offerRunLoop = false)
{
    std::string error;
    auto p = Plugin::create(m, &error, nullptr, offerRunLoop);
    if (!p)
        ADD_FAILURE() << error;
    return p;
}

// The top of the panel's background, which the child window also shows before a frame.
constexpr int64_t kBackgroundTop = 0x182138;  // 24, 33, 56

// Panel units to the child window's pixels at ratio 1.
inline int px(float units) { return static_cast<int>(units * 0.77f); }

// The edits the host has heard (begins, performs, ends; no restarts).
inline std::vector<Call> sent(Plugin& p)
{
    std::vector<Call> out;
    for (const Call& c : p.handler().calls())
        if (c.kind != Kind::restart)
            out.push_back(c);
    return out;
}

// The same, and the host's record cleared.
inline std::vector<Call> edits(Plugin& p)
{
    std::vector<Call> out = sent(p);
    p.handler().clear();
    return out;
}

// A preset as the host hears it: each value its own begin, perform, end of one id.
inline void expectPresetTriples(const std::vector<Call>& calls)
{
    ASSERT_GE(calls.size(), 3u * 20);
    ASSERT_EQ(calls.size() % 3, 0u);
    for (size_t i = 0; i < calls.size(); i += 3) {
        EXPECT_EQ(calls[i].kind, Kind::begin);
        EXPECT_EQ(calls[i + 1].kind, Kind::perform);
        EXPECT_EQ(calls[i + 2].kind, Kind::end);
        EXPECT_EQ(calls[i].id, calls[i + 2].id);
    }
}

// An instance of the editor test module with its editor open and drawn, the host's record
// of edits cleared.
struct Opened {
    explicit Opened(int x = 10, int y = 10) : plugin(newPlugin(testModule())), editor(*plugin, true, x, y)
    {
        EXPECT_EQ(editor.attach(), sb::kResultOk);
        child = editor.child();
        EXPECT_NE(child, 0u);
        editor.loop.runFor(100);
        edits(*plugin);
    }
    bool ok() const { return child != 0; }

    std::unique_ptr<Plugin> plugin;
    Editor editor;
    Window child = 0;
};

// The pop-up: the topmost child of the root window that is not the host's own window.
inline Window topPopup(vst3host::X11Window& host)
{
    Display* d = host.display();
    Window root = 0, parent = 0, *list = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &list, &n) && n > 0) {
        XWindowAttributes a{};
        if (list[n - 1] != host.id() && XGetWindowAttributes(d, list[n - 1], &a) && a.override_redirect &&
            a.map_state == IsViewable)
            found = list[n - 1];
    }
    if (list)
        XFree(list);
    return found;
}

}  // namespace corvane::viewtest
