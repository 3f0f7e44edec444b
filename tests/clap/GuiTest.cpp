// The CLAP module's editor as a Linux host runs it under Xvfb: embedded in an X11 parent,
// driven by the host's timers alone (the X connection read from one of them), sized in
// pixels, its edits reaching the host as gesture and value events.
#include "tests/view/CompressorLayout.h"  // first: it keeps Xlib's macros away from gtest

#include "tools/claphost/ClapHost.h"

#include <string>

namespace corvane::claptest {
namespace {

using viewtest::CompressorLayout;
using viewtest::compressorLayout;

claphost::Module& clapModule()
{
    static std::unique_ptr<claphost::Module> loaded = claphost::Module::load(CORVANE_CLAP_MODULE);
    if (!loaded)
        throw std::runtime_error("module not loaded");
    return *loaded;
}

// The dock's well is darker than what lies beside it once the panel is drawn.
bool dockDrawn(vst3host::X11Window& parent, Window child, const CompressorLayout& l)
{
    const int y = static_cast<int>(l.dock.cy());
    const int64_t well = parent.pixel(child, static_cast<int>(l.dock.x + 4), y);
    const int64_t beside = parent.pixel(child, static_cast<int>(l.dock.x - 4), y);
    return well >= 0 && beside >= 0 && viewtest::colourDistance(well, beside) >= 6;
}

class ClapEditor : public viewtest::DisplayTest {};

TEST_F(ClapEditor, EmbedsInAnX11ParentRunsOnHostTimersAndSendsGestures)
{
    auto plugin = claphost::Plugin::create(clapModule());
    ASSERT_TRUE(plugin);
    const clap_plugin_gui* gui = plugin->gui();
    const clap_plugin* p = plugin->plugin();
    ASSERT_TRUE(gui);
    ASSERT_TRUE(plugin->extension(CLAP_EXT_TIMER_SUPPORT));
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WAYLAND, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, true));  // floating refused
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(gui->get_size(p, &w, &h));                    // nothing created yet
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, false));  // one at a time
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(554u, 323u));
    EXPECT_TRUE(gui->can_resize(p));
    EXPECT_FALSE(gui->set_scale(p, 2.0));  // the editor reads the screen's scale itself

    std::string error;
    auto parent = vst3host::X11Window::open(static_cast<int>(w), static_cast<int>(h), &error);
    ASSERT_TRUE(parent) << error;
    clap_window window{CLAP_WINDOW_API_X11, {}};
    window.x11 = parent->id();
    clap_window wrong{CLAP_WINDOW_API_WIN32, {}};
    EXPECT_FALSE(gui->set_parent(p, &wrong));
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_FALSE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    const auto children = parent->children();
    ASSERT_EQ(children.size(), 1u);
    const Window child = children[0];

    // The frame clock and the X connection on one timer of the host's, kept while open.
    ASSERT_EQ(plugin->timers().size(), 1u);
    EXPECT_EQ(plugin->timers().begin()->second, 8u);
    const clap_id tick = plugin->timers().begin()->first;
    const CompressorLayout layout = compressorLayout(554, 323);
    EXPECT_TRUE(plugin->pump(5000, [&] { return dockDrawn(*parent, child, layout); }));

    // Sizes: clamped to the minimum, then taken whole.
    uint32_t aw = 100, ah = 100;
    ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
    EXPECT_EQ(std::pair(aw, ah), std::pair(360u, 240u));
    EXPECT_FALSE(gui->set_size(p, 100, 100));
    parent->resize(800, 500);
    ASSERT_TRUE(gui->set_size(p, 800, 500));
    int cw = 0, ch = 0;
    bool viewable = false;
    EXPECT_TRUE(plugin->pump(3000, [&] { return parent->geometry(child, cw, ch, viewable) && cw == 800 && ch == 500; }));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(std::pair(w, h), std::pair(800u, 500u));
    const CompressorLayout big = compressorLayout(800, 500);
    EXPECT_TRUE(plugin->pump(5000, [&] { return dockDrawn(*parent, child, big); }));

    // A host value the editor shows, then a double click on its knob: back to the default as
    // one gesture, which the host hears through the flush it was asked for.
    plugin->addEvent(0, 0, -30.0);
    plugin->flush();
    plugin->pump(100);
    const viewtest::Box knob = big.cards.at("comp.THRESHOLD");
    const int flushesBefore = plugin->record().flushRequests;
    parent->moveTo(child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()));
    plugin->pump(50);
    parent->click(child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()));
    plugin->pump(30);
    parent->click(child, static_cast<int>(knob.cx()), static_cast<int>(knob.cy()));
    EXPECT_TRUE(plugin->pump(3000, [&] { return plugin->record().flushRequests > flushesBefore; }));
    plugin->pump(100);
    plugin->flush();
    const auto& types = plugin->outputTypes();
    const auto& events = plugin->outputEvents();
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(types.back(), CLAP_EVENT_PARAM_GESTURE_END);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].param_id, 0u);
    EXPECT_EQ(types[types.size() - 2], CLAP_EVENT_PARAM_VALUE);
    const double defaultThreshold = plugin->parameterInfos()[0].default_value;
    EXPECT_EQ(events[events.size() - 2].value, defaultThreshold);
    EXPECT_EQ(plugin->value(0), defaultThreshold);

    ASSERT_EQ(plugin->timers().size(), 1u);
    EXPECT_EQ(plugin->timers().begin()->first, tick);  // never dropped and registered again
    EXPECT_TRUE(gui->hide(p));
    gui->destroy(p);
    EXPECT_TRUE(plugin->timers().empty());  // every timer handed back
    EXPECT_TRUE(parent->children().empty());
    EXPECT_FALSE(gui->get_size(p, &w, &h));
}

}  // namespace
}  // namespace corvane::claptest
