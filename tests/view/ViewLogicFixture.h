// The editor view without a window, for the view's logic tests: a host that records what
// the view sends it, a platform that records what the view asks of it, and the view over the
// editor test effect. Frames are drawn into a NanoVG context whose renderer draws nothing.
#pragma once

#include "state/UserPresets.h"
#include "tests/support/Locales.h"
#include "tests/support/NoDrawing.h"
#include "tests/support/RowName.h"
#include "tests/support/TempFolder.h"
#include "tests/view/EditorTestEffect.h"
#include "view/Menu.h"
#include "view/PanelView.h"

#include <gtest/gtest.h>

#include <nanovg.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::viewtest {

using view::Menu;
using view::MenuEntry;
using view::ZRCompressorVST3PanelView;
using testsupport::PrintTo;

// Puts the view between a recording host and a recording platform, so logic tests can run without
// a window. Edits from the view land in the host's log and are also stored in the effect, where
// the view reads them back. Clock rates, frames, menus and dialogs are kept by the platform until
// a test looks at them or answers. Fixture ties these together and supplies the time from a field;
// attach() must be called before a test can expect frames, menus or dialogs.
class ViewHostRecorder final : public desktop::ViewHost {
public:
    explicit ViewHostRecorder(desktop::Effect& effect) : effect_(effect) {}
    bool alive() const override { return isAlive; }
    desktop::Effect& effect() override { return effect_; }
    float value(uint32_t id) override { return effect_.value(id); }
    void beginEdit(uint32_t id) override { log << "b" << id << " "; }
    void performEdit(uint32_t id, float plain) override
    {
        log << "p" << id << "=" << plain << " ";
        effect_.setValue(id, plain);
    }
    void endEdit(uint32_t id) override { log << "e" << id << " "; }
    void selectFactoryPreset(int index) override { log << "preset" << index << " "; }
    void applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info) override
    {
        log << "user" << info.number << ":" << info.name << "(" << values.size() << ") ";
        for (const auto& [id, value] : values)
            effect_.setValue(id, value);
        effect_.setCurrentPreset(info);
    }

    // Returns the calls since the last take and empties the log. The trailing space is cut, but
    // not from an empty string, where pop_back is undefined.
    std::string take()
    {
        std::string s = log.str();
        log.str("");
        if (!s.empty())
            s.pop_back();
        return s;
    }

    bool isAlive = true;
    std::ostringstream log;

private:
    desktop::Effect& effect_;
};

// Nothing is answered by itself: a popped-up menu waits for a test to run an entry's action, and a
// dialog waits for reply().
class FakePlatform final : public view::PanelPlatform {
public:
    double pixelRatio() const override { return ratio; }
    bool visible() const override { return shown; }
    void startClock(double rateHz) override { rates.push_back(rateHz); }
    void stopClock() override { rates.push_back(0); }
    void setSize(double, double) override {}
    NVGcontext* beginFrame(int& w, int& h) override
    {
        w = 554;
        h = 323;
        ++frames;
        return vg;
    }
    void endFrame() override {}
    void popUp(Menu menu, float x, float y, int positioningItem) override
    {
        shownMenu = std::move(menu);
        menuX = x;
        menuY = y;
        menuItem = positioningItem;
    }
    bool showDialog(view::DialogSpec spec, std::function<void(const view::DialogResult&)> done) override
    {
        dialogs.push_back(std::move(spec));
        answer = std::move(done);
        return true;
    }
    void closeDialog() override
    {
        answer = nullptr;
        ++closed;
    }
    // The user's answer to the open dialog.
    void reply(int button, const std::string& text = "")
    {
        // The callback is moved out first because it may open another dialog, which stores a new
        // answer. Clearing the slot after the call would wipe that one.
        auto done = std::move(answer);
        answer = nullptr;
        ASSERT_TRUE(done);
        done(view::DialogResult{button, text});
    }

    testsupport::NoDrawingContext context{testsupport::NoDrawing::create()};
    // Initialized from context, so it must stay declared after it.
    NVGcontext* vg = context.get();
    double ratio = 1;
    bool shown = true;
    std::vector<double> rates;  // 0 for a stop
    int frames = 0;
    Menu shownMenu;
    float menuX = 0, menuY = 0;
    // Starts at -2 because -1 is a real argument, meaning that no item is positioned.
    int menuItem = -2;
    std::vector<view::DialogSpec> dialogs;
    std::function<void(const view::DialogResult&)> answer;
    int closed = 0;
};

struct Fixture {
    // Members are built in declaration order: the effect before the host that refers to it, and
    // both before the view. The clock lambda holds this, so a fixture must not be copied or moved.
    Fixture()
        : host(std::make_shared<ViewHostRecorder>(effect)),
          view(554, 323, host, [this] { return now; })
    {
    }
    FakePlatform& attach()
    {
        auto p = std::make_unique<FakePlatform>();
        // Taken before the pointer is handed to the view; moving a unique_ptr leaves the object at
        // its address.
        FakePlatform& ref = *p;
        view.attachPlatform(std::move(p));
        return ref;
    }
    EditorTestEffect effect;
    double now = 1000.0;
    std::shared_ptr<ViewHostRecorder> host;
    ZRCompressorVST3PanelView view;
};

// The titles of a menu's entries, "--" for a separator.
inline std::vector<std::string> titles(const Menu& menu)
{
    std::vector<std::string> out;
    for (const MenuEntry& e : menu)
        out.push_back(e.kind == MenuEntry::Kind::separator ? "--" : e.title);
    return out;
}

// The preset menu's tail after "Save Preset…" (and "Delete Preset"): the quick-access groups
// and the view options.
inline void appendQuickAccessAndView(const desktop::Effect& effect, std::vector<std::string>& expected)
{
    for (const std::string& group : effect.groups()) {
        if (group == "View")
            continue;
        expected.insert(expected.end(), {"--", group});
        for (const desktop::ParamSpec& spec : effect.params())
            if (!spec.viewOnly && spec.group == group)
                expected.push_back(spec.name);
    }
    expected.insert(expected.end(), {"--", "View", "Split L / R", "History", "Meters", "Peak Hold", "Grid",
                                     "Grid Source", "Frame Rate"});
}

}  // namespace corvane::viewtest
