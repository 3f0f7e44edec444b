// The editor view's logic without a window: the bridge's gesture bookkeeping, the menu
// builders, anchor hit areas, double-click timing, the frame clock's decisions, and the user
// presets behind the preset menu and its dialogs. Frames are drawn into a NanoVG context
// whose renderer draws nothing.
//
// [SECTION] fixture
// [SECTION] the value bridge
// [SECTION] menus
// [SECTION] user presets and their dialogs
// [SECTION] anchors and input
// [SECTION] typed values
// [SECTION] the frame clock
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
namespace {

using view::Menu;
using view::MenuEntry;
using view::ZRCompressorVST3PanelView;
using testsupport::PrintTo;

// [SECTION] fixture

class RecordingHost final : public desktop::ViewHost {
public:
    // Keeps a reference, so the effect must outlive the recorder.
    explicit RecordingHost(desktop::Effect& effect) : effect_(effect) {}
    bool alive() const override { return isAlive; }
    desktop::Effect& effect() override { return effect_; }
    float value(uint32_t id) override { return effect_.value(id); }
    // The edit calls do not look at isAlive. An edit that the view sent to a dead host would
    // therefore show up in the log and fail the test.
    void beginEdit(uint32_t id) override { log << "b" << id << " "; }
    // Stores the value as well as logging it, so the effect moves as the edit says and later reads
    // see it. The stream's default format drops trailing zeros: -12 is logged as p0=-12 and -6.5
    // as p0=-6.5.
    void performEdit(uint32_t id, float plain) override
    {
        log << "p" << id << "=" << plain << " ";
        effect_.setValue(id, plain);
    }
    void endEdit(uint32_t id) override { log << "e" << id << " "; }
    // Logs the index and leaves the effect's current preset alone, unlike applyUserPreset.
    void selectFactoryPreset(int index) override { log << "preset" << index << " "; }
    // Logs the number, the name and the count of values, then stores them and makes the preset
    // current. Number -2 named Bass 2 starts the entry with "user-2:Bass 2(".
    void applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info) override
    {
        log << "user" << info.number << ":" << info.name << "(" << values.size() << ") ";
        for (const auto& [id, value] : values)
            effect_.setValue(id, value);
        effect_.setCurrentPreset(info);
    }

    // Hands over the calls since the last take and empties the log, so two checks in a row never
    // see the same call.
    std::string take()
    {
        std::string s = log.str();
        log.str("");
        // Each entry ends in a space. The last one is cut so that expected texts need none, and
        // the test for empty is needed because pop_back on an empty string is undefined.
        if (!s.empty())
            s.pop_back();
        return s;
    }

    bool isAlive = true;
    std::ostringstream log;

private:
    desktop::Effect& effect_;
};

// Keeps what the view asks for and lets the test act as the user: menus do nothing until an
// entry's action is run, and a dialog stays pending until reply() or closeDialog().
class FakePlatform final : public view::PanelPlatform {
public:
    double pixelRatio() const override { return ratio; }
    bool visible() const override { return shown; }
    void startClock(double rateHz) override { rates.push_back(rateHz); }
    // Goes into the same list as the start rates, so rates.back() gives the clock's present state:
    // a rate in Hz, or 0 when stopped.
    void stopClock() override { rates.push_back(0); }
    void setSize(double, double) override {}
    // The size is fixed and does not follow setFrameSize, so a resize shows up in the frame count
    // and not in w and h.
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
    // Specs pile up in the order shown and stay after the dialog closes, so a test can index them.
    // There is one answer slot: a new dialog replaces the callback of the one before.
    bool showDialog(view::DialogSpec spec, std::function<void(const view::DialogResult&)> done) override
    {
        dialogs.push_back(std::move(spec));
        answer = std::move(done);
        return true;
    }
    // Drops the callback without calling it, so the dialog ends unanswered. The counter tells this
    // apart from reply(), which does not touch it.
    void closeDialog() override
    {
        answer = nullptr;
        ++closed;
    }
    // The user's answer to the open dialog.
    void reply(int button, const std::string& text = "")
    {
        // Moved out and cleared before the call, since the callback may show a further dialog and
        // fill the slot again. Clearing it afterwards would lose the new callback, as when a
        // refused value is asked for once more.
        auto done = std::move(answer);
        answer = nullptr;
        // A failed ASSERT returns from reply() and not from the test, but it does keep an empty
        // function from being called, which would throw.
        ASSERT_TRUE(done);
        done(view::DialogResult{button, text});
    }

    testsupport::NoDrawingContext context{testsupport::NoDrawing::create()};
    // Reads context in its initializer, so it must stay declared below it.
    NVGcontext* vg = context.get();
    double ratio = 1;
    bool shown = true;
    std::vector<double> rates;  // 0 for a stop
    int frames = 0;
    Menu shownMenu;
    float menuX = 0, menuY = 0;
    // Differs from -1, which the view passes when no item is to be positioned, so a check for -1
    // fails if no menu was popped up.
    int menuItem = -2;
    std::vector<view::DialogSpec> dialogs;
    std::function<void(const view::DialogResult&)> answer;
    int closed = 0;
};

struct Fixture {
    // The effect is built first, then the host that refers to it, then the view that holds the
    // host; destruction runs the other way. The lambda reads now through this, so changing the
    // field moves the view's time, and the fixture must stay where it was built.
    Fixture()
        : host(std::make_shared<RecordingHost>(effect)),
          view(554, 323, host, [this] { return now; })
    {
    }
    FakePlatform& attach()
    {
        auto p = std::make_unique<FakePlatform>();
        // The reference is taken while p still owns the object. The move hands over ownership but
        // does not change the address, so the test can go on reading the records.
        FakePlatform& ref = *p;
        view.attachPlatform(std::move(p));
        return ref;
    }
    EditorTestEffect effect;
    double now = 1000.0;
    std::shared_ptr<RecordingHost> host;
    ZRCompressorVST3PanelView view;
};

// [SECTION] the value bridge

struct GestureRow {
    const char* name;
    std::vector<std::pair<int, float>> steps;  // (phase, value) on Threshold
    // The host's log as take() returns it: b, p and e with the parameter id, for begin, perform
    // and end.
    const char* calls;
};

class ViewBridge : public ::testing::TestWithParam<GestureRow> {};

TEST_P(ViewBridge, PhasesBecomeHostGestures)
{
    Fixture f;
    // No platform is attached here: the gesture bookkeeping works on the view and the host alone.
    for (const auto& [phase, value] : GetParam().steps)
        f.view.panelSetValue(EditorTestEffect::kKnobId, value, phase);
    EXPECT_EQ(f.host->take(), GetParam().calls);
    // The name is wrapped in a std::string because == between two char pointers would compare
    // addresses. The row named here ends on a begin, so its gesture is rightly still open.
    EXPECT_TRUE(f.view.openGestures().empty() || std::string(GetParam().name) == "begin left open");
}

// Phase 0 begins, 1 changes and 2 ends, and each carries a value that is sent. A change or an end
// with no open gesture gets the missing calls around it: {1, 50}, {1, -100} makes two full
// gestures, clamped to 0 and -60, while a repeated 0 adds a value but no second begin.
const GestureRow kGestureRows[] = {
    {"begin change end", {{0, -10}, {1, -12}, {2, -12}}, "b0 p0=-10 p0=-12 p0=-12 e0"},
    {"lone change", {{1, -5}}, "b0 p0=-5 e0"},
    {"end without begin", {{2, -7}}, "b0 p0=-7 e0"},
    {"second begin adds no begin", {{0, -1}, {0, -2}, {2, -2}}, "b0 p0=-1 p0=-2 p0=-2 e0"},
    {"clamped to the range", {{1, 50}, {1, -100}}, "b0 p0=0 e0 b0 p0=-60 e0"},
    {"NaN is the default", {{1, NAN}}, "b0 p0=0 e0"},
    {"begin left open", {{0, -3}}, "b0 p0=-3"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ViewBridge, ::testing::ValuesIn(kGestureRows),
                         testsupport::RowNamed{});

TEST(ViewBridge, DeadHostDropsEditsAndReadsTheCacheAndTheViewStillReleasesItsPanel)
{
    Fixture f;
    f.view.panelSetValue(EditorTestEffect::kKnobId, -20, 1);
    // Takes away the log of the live edit, so that the empty log further down covers the dead host
    // alone.
    f.host->take();
    f.host->isAlive = false;
    f.view.panelSetValue(EditorTestEffect::kKnobId, -30, 1);
    // The same edit by the second way in. -30 differs from the -20 already set, so a value that
    // slipped through would show in the log and in the reading below.
    f.view.writeParam(EditorTestEffect::kKnobId, -30);
    EXPECT_EQ(f.host->take(), "");
    EXPECT_FLOAT_EQ(f.view.panelValue(EditorTestEffect::kKnobId), -20);
    EXPECT_FALSE(f.view.readValues());
    EXPECT_FALSE(f.view.rightMouseDown(10, 10));
    f.view.detach();  // after the component's terminate (leak fix)
    EXPECT_EQ(f.effect.panelsDestroyed, 1);
}

TEST(ViewBridge, ClosingTheEditorEndsTheGesturesItLeftOpen)
{
    Fixture f;
    f.attach();
    f.view.panelSetValue(0, -10, 0);  // a drag or a wheel burst under way
    f.view.panelSetValue(0, -11, 1);
    // Removes the begin and the two values, leaving detach to account for whatever comes next.
    f.host->take();
    f.view.detach();
    // The end comes without another value: the last change, -11, had already been sent.
    EXPECT_EQ(f.host->take(), "e0");
    EXPECT_TRUE(f.view.openGestures().empty());
}

TEST(ViewBridge, UnknownIdsSendNothing)
{
    Fixture f;
    // One id is tried with a lone change and the other with a begin, as the two phases could fail
    // in different ways: the first by sending a whole gesture, the second by leaving one open.
    f.view.panelSetValue(4000, 1, 1);
    f.view.panelSetValue(5000, 1, 0);
    EXPECT_EQ(f.host->take(), "");
    EXPECT_FLOAT_EQ(f.view.panelValue(5000), 0);
}

// [SECTION] menus

struct CandidateRow {
    const char* name;
    float minValue, maxValue;
    // Chooses between the two series: even steps when false, 1-2-5 per decade when true.
    bool logScale;
    std::vector<float> expected;
};

class ViewMenuCandidates : public ::testing::TestWithParam<CandidateRow> {};

TEST_P(ViewMenuCandidates, RoundValuesWithBothEnds)
{
    desktop::ParamSpec spec;
    spec.minValue = GetParam().minValue;
    spec.maxValue = GetParam().maxValue;
    spec.logScale = GetParam().logScale;
    const std::vector<float> got = view::menuCandidates(spec);
    // Must stop the test on a mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(got.size(), GetParam().expected.size());
    // The tolerance is relative above 1 and absolute below: 20 at the value 20000, but 0.001 at
    // 0.005.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], GetParam().expected[i], 1e-3f * std::max(1.0f, std::fabs(got[i]))) << i;
}

// Linear ranges take a round step: 20 over 0 to 100, 10 over -60 to 0, 2.5 over 0 to 20.
// Logarithmic ones run 1, 2, 5 through the decades, and an end that is not in the series is still
// listed, such as 250 after 200. A range whose ends are equal gives one value, not two.
const CandidateRow kCandidateRows[] = {
    {"linear0to100", 0, 100, false, {0, 20, 40, 60, 80, 100}},
    {"log20to20000", 20, 20000, true, {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}},
    {"decibelsMinus60to0", -60, 0, false, {-60, -50, -40, -30, -20, -10, 0}},
    {"stepOf2point5", 0, 20, false, {0, 2.5f, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20}},
    {"logBelowOne", 0.005f, 250, true, {0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1, 2, 5, 10, 20, 50, 100, 200, 250}},
    {"emptyRange", 5, 5, false, {5}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ViewMenuCandidates, ::testing::ValuesIn(kCandidateRows),
                         testsupport::RowNamed{});

// Lists the top level alone, with headers by their title; submenus are compared by calling this
// again on them.
std::vector<std::string> titles(const Menu& menu)
{
    std::vector<std::string> out;
    for (const MenuEntry& e : menu)
        out.push_back(e.kind == MenuEntry::Kind::separator ? "--" : e.title);
    return out;
}

TEST(ViewMenus, ParameterItemsByKind)
{
    Fixture f;
    f.effect.setValue(12, 1);  // Style: Classic
    f.effect.setValue(0, -20);
    // The values were set on the effect directly, behind the view's back, so the view has to read
    // them before items with check marks and subtitles are built.
    f.view.readValues();

    // A copy, so the changed identifier stays out of the effect. The id is still 14, which is why
    // the edit is logged as b14.
    desktop::ParamSpec reset = *f.effect.param(14);
    reset.dawIdentifier = "meterReset";
    MenuEntry item = f.view.menuItemFor(reset);
    EXPECT_FALSE(item.hasSubmenu);
    // Sends 1, and the recorder stores it in the effect. The toggle below depends on that: it
    // starts out checked and its action sends 0.
    item.action();
    EXPECT_EQ(f.host->take(), "b14 p14=1 e14");

    item = f.view.menuItemFor(*f.effect.param(14));  // "Off,On" list: a toggle
    EXPECT_FALSE(item.hasSubmenu);
    EXPECT_TRUE(item.checked);
    item.action();
    EXPECT_EQ(f.host->take(), "b14 p14=0 e14");

    // The position in the list is the value: entry 1 is checked for the value 1 set above, and
    // choosing entry 2 sends 2.
    item = f.view.menuItemFor(*f.effect.param(12));
    ASSERT_TRUE(item.hasSubmenu);
    EXPECT_EQ(titles(item.submenu), (std::vector<std::string>{"Clean", "Classic", "Punch", "Vocal", "Mastering", "Bus", "Opto", "Pump"}));
    EXPECT_TRUE(item.submenu[1].checked);
    EXPECT_FALSE(item.submenu[0].checked);
    EXPECT_EQ(item.subtitle, "Classic");
    item.submenu[2].action();
    EXPECT_EQ(f.host->take(), "b12 p12=2 e12");

    // The entries are the round values -60, -50, -40, -30, -20, -10 and 0, so the current -20 is
    // at index 4.
    item = f.view.menuItemFor(*f.effect.param(0));  // Threshold, -60..0 dB
    ASSERT_EQ(item.submenu.size(), 7u);
    EXPECT_EQ(item.submenu[4].title, "-20.0 dB");
    EXPECT_TRUE(item.submenu[4].checked);
    EXPECT_EQ(item.subtitle, "-20.0 dB");
}

TEST(ViewMenus, ViewOptionItems)
{
    Fixture f;
    // Selects the second entry of History, so its title is the subtitle and submenu[1] is checked.
    f.effect.setValue(901, 1);
    f.view.readValues();
    MenuEntry split = f.view.viewItemFor(*f.effect.param(900));
    EXPECT_FALSE(split.checked);
    // The option was off, so the action sends 1, as a complete gesture like other edits.
    split.action();
    EXPECT_EQ(f.host->take(), "b900 p900=1 e900");

    MenuEntry history = f.view.viewItemFor(*f.effect.param(901));
    EXPECT_EQ(history.subtitle, "5 s");
    EXPECT_TRUE(history.submenu[1].checked);
}

TEST(ViewMenus, EffectItemsSectionsAndSubmenus)
{
    // Three shapes in one list: a section with two children, a plain item with a child, and a
    // section with nothing in it.
    std::vector<desktop::Effect::MenuItem> items(3);
    items[0].section = true;
    items[0].title = "Section";
    items[0].children.resize(2);
    items[0].children[0].title = "A";
    items[0].children[1].title = "B";
    items[0].children[1].destructive = true;
    items[1].title = "Sub";
    items[1].children.resize(1);
    items[1].children[0].title = "C";
    items[2].section = true;  // an empty section at the end leaves no separator behind
    int wrapped = 0;
    Menu menu;
    // The wrapper is handed each action as it is added and returns the one to store. Here it
    // passes the action through and counts the calls.
    view::addItems(menu, items, [&](std::function<void()> a) {
        ++wrapped;
        return a;
    });
    // A section is flattened into a header with its children behind it, then a separator before
    // the next item. An item with children but no section flag keeps them in a submenu.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Section", "A", "B", "--", "Sub"}));
    EXPECT_EQ(menu[0].kind, MenuEntry::Kind::header);
    EXPECT_TRUE(menu[2].destructive);
    ASSERT_TRUE(menu[4].hasSubmenu);
    EXPECT_EQ(titles(menu[4].submenu), (std::vector<std::string>{"C"}));
    // A, B and C. The section's header and the parent of the submenu cannot be chosen and so are
    // not wrapped.
    EXPECT_EQ(wrapped, 3);  // every item that can be chosen, with an action of its own or not
}

// The preset menu's tail after "Save Preset…" (and "Delete Preset"): the quick-access groups
// and the view options.
void appendQuickAccessAndView(const desktop::Effect& effect, std::vector<std::string>& expected)
{
    for (const std::string& group : effect.groups()) {
        // Skipped here because the view options come last, with the fixed titles given below.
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

TEST(ViewMenus, PresetMenuWithoutUserPresets)
{
    // Points the preset lookup at an empty temporary folder, so presets saved on the machine that
    // runs the tests cannot add entries to the menu.
    testsupport::TempDataHome home;
    Fixture f;
    const Menu menu = f.view.presetMenu();
    std::vector<std::string> expected{"Factory Presets"};
    for (const desktop::PresetSpec& p : f.effect.presets())
        expected.push_back(p.name);
    expected.insert(expected.end(), {"--", "Save Preset\u2026"});
    appendQuickAccessAndView(f.effect, expected);
    EXPECT_EQ(titles(menu), expected);
    // The header takes index 0, so factory preset n is at n + 1: menu[1] is preset 0, and menu[3]
    // further down sends preset2.
    EXPECT_TRUE(menu[1].checked);  // the current factory preset
    EXPECT_FALSE(menu[2].checked);
    const auto save = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.title == "Save Preset\u2026"; });
    EXPECT_TRUE(save->enabled);

    menu[3].action();
    EXPECT_EQ(f.host->take(), "preset2");
}

TEST(ViewMenus, KeyboardSkipsHeadersSeparatorsAndDisabledItems)
{
    Menu menu;
    view::addHeader(menu, "H");
    // The empty action does not matter for the keyboard: an entry is skipped for its kind or for
    // being disabled.
    menu.push_back(view::menuItem("a", {}));
    menu.push_back(view::menuSeparator());
    MenuEntry off = view::menuItem("off", {});
    off.enabled = false;
    menu.push_back(off);
    menu.push_back(view::menuItem("b", {}));
    // The menu is H at 0, a at 1, a separator at 2, off at 3 and b at 4, so 1 and 4 are the places
    // to stop at. A start of -1 means nothing is selected yet: a step down then finds the first of
    // them and a step up the last. An empty menu gives -1.
    EXPECT_EQ(view::nextSelectable(menu, -1, 1), 1);
    EXPECT_EQ(view::nextSelectable(menu, 1, 1), 4);
    EXPECT_EQ(view::nextSelectable(menu, 4, 1), 1);   // wraps
    EXPECT_EQ(view::nextSelectable(menu, 1, -1), 4);
    EXPECT_EQ(view::nextSelectable(menu, -1, -1), 4);
    EXPECT_EQ(view::nextSelectable(Menu{}, -1, 1), -1);
}

// [SECTION] user presets and their dialogs

struct PresetFixture : Fixture {
    // The base fixture is complete by the time attach() runs, and home is built before folder,
    // following the declaration order. Swapping those two members would call presets() on a home
    // that does not exist yet.
    PresetFixture() : platform(attach()), folder(home.presets(effect.presetFolder())) {}
    // A preset file of the current settings, as the editor writes it.
    void save(const std::string& name)
    {
        // Writes the file without going through the view's dialog, so nothing is added to the
        // platform's dialogs and their indexes in the tests count the view's own questions.
        ASSERT_EQ(desktop::state::saveUserPreset(effect, folder, name).status,
                  desktop::state::SaveResult::Status::Saved);
    }
    // Returns the first entry with that title, or null. The pointer leads into the menu passed in,
    // so it must not be used once that menu is gone or reassigned.
    const MenuEntry* find(const Menu& menu, const std::string& title)
    {
        for (const MenuEntry& e : menu)
            if (e.title == title)
                return &e;
        return nullptr;
    }
    bool exists(const std::string& name) const
    {
        return std::filesystem::exists(folder + "/" + name + ".zrpreset");
    }

    testsupport::TempDataHome home;  // first: the folder below lies in it
    FakePlatform& platform;
    std::string folder;
};

TEST(ViewUserPresets, MenuOrderWithUserPresetsAndAfterDeletingThem)
{
    PresetFixture f;
    // Saved out of order on purpose. The menu must show acoustic, Bass 2, Bass 10: case does not
    // count, and digits compare as numbers, so 2 comes before 10.
    for (const char* name : {"Bass 10", "acoustic", "Bass 2"})
        f.save(name);
    // User presets are numbered downwards from -1 by their place in the sorted list: acoustic is
    // -1, Bass 2 is -2 and Bass 10 is -3.
    f.effect.setCurrentPreset({-2, "Bass 2"});
    Menu menu = f.view.presetMenu();
    std::vector<std::string> expected{"Factory Presets"};
    for (const desktop::PresetSpec& p : f.effect.presets())
        expected.push_back(p.name);
    expected.insert(expected.end(), {"--", "User Presets", "acoustic", "Bass 2", "Bass 10", "--", "Save Preset\u2026",
                                     "Delete Preset"});
    appendQuickAccessAndView(f.effect, expected);
    EXPECT_EQ(titles(menu), expected);

    // Before it come the Factory Presets header, the factory presets, a separator and the User
    // Presets header, which makes the count of presets plus 3.
    const size_t user = f.effect.presets().size() + 3;  // "acoustic"
    EXPECT_FALSE(menu[user].checked);
    EXPECT_TRUE(menu[user + 1].checked);  // number and name both match
    EXPECT_FALSE(menu[1].checked);
    const MenuEntry* remove = f.find(menu, "Delete Preset");
    ASSERT_TRUE(remove && remove->hasSubmenu);
    EXPECT_EQ(titles(remove->submenu), (std::vector<std::string>{"acoustic", "Bass 2", "Bass 10"}));

    // A file of another name at that number is not checked.
    f.effect.setCurrentPreset({-2, "Bass 10"});
    EXPECT_FALSE(f.view.presetMenu()[user + 1].checked);

    // Deleting each in turn: the dialog asks first, and only "Delete" removes the file.
    for (const char* name : {"Bass 2", "acoustic", "Bass 10"}) {
        // Built afresh in each round, since the round before removed a file. It is kept in a
        // variable because sub points into it.
        menu = f.view.presetMenu();
        const MenuEntry* sub = f.find(f.find(menu, "Delete Preset")->submenu, name);
        ASSERT_TRUE(sub);
        sub->action();
        ASSERT_TRUE(f.view.dialogOpen());
        EXPECT_EQ(f.platform.dialogs.back().message, "Delete \u00AB" + std::string(name) + "\u00BB?");
        // Button 1 is Cancel, so the file must still be there; button 0 in the second pass
        // confirms the deletion.
        f.platform.reply(1);
        EXPECT_TRUE(f.exists(name));
        // The temporary menu lives until the end of the full statement, so the pointers from
        // find() are still good while the action runs.
        f.find(f.find(f.view.presetMenu(), "Delete Preset")->submenu, name)->action();
        f.platform.reply(0);
        EXPECT_FALSE(f.exists(name));
        EXPECT_FALSE(f.view.dialogOpen());
    }
    // The current preset is not touched by deleting it.
    EXPECT_EQ(f.effect.currentPreset().name, "Bass 10");
    menu = f.view.presetMenu();
    // With the last file gone, the header and the Delete Preset entry disappear altogether instead
    // of staying behind empty.
    EXPECT_EQ(f.find(menu, "User Presets"), nullptr);
    EXPECT_EQ(f.find(menu, "Delete Preset"), nullptr);
}

TEST(ViewUserPresets, DialogTexts)
{
    PresetFixture f;
    f.save("Kick");
    f.view.askToSave();
    // Cancels the first question. The view shows one dialog at a time, so the delete question
    // could not open while this one is pending.
    f.platform.reply(1);
    f.find(f.find(f.view.presetMenu(), "Delete Preset")->submenu, "Kick")->action();
    ASSERT_EQ(f.platform.dialogs.size(), 2u);
    // Both references are taken after both dialogs were recorded. Taking this one earlier would
    // risk a dangling reference, as a push_back may move the vector's elements.
    const view::DialogSpec& save = f.platform.dialogs[0];
    EXPECT_EQ(save.message, "Save Preset");
    EXPECT_EQ(save.informative, "Name of the preset");
    EXPECT_TRUE(save.hasField);
    EXPECT_EQ(save.placeholder, "Preset name");
    ASSERT_EQ(save.buttons.size(), 2u);
    EXPECT_EQ(save.buttons[0].title, "Save");
    EXPECT_EQ(save.buttons[1].title, "Cancel");
    const view::DialogSpec& remove = f.platform.dialogs[1];
    EXPECT_EQ(remove.message, "Delete \u00ABKick\u00BB?");
    EXPECT_EQ(remove.informative, "The preset is removed from every app that uses this plugin.");
    EXPECT_FALSE(remove.hasField);
    ASSERT_EQ(remove.buttons.size(), 2u);
    EXPECT_EQ(remove.buttons[0].title, "Delete");
    EXPECT_TRUE(remove.buttons[0].destructive);
    EXPECT_EQ(remove.buttons[1].title, "Cancel");
    EXPECT_FALSE(remove.buttons[1].destructive);
}

struct SaveRow {
    const char* name;
    // Index into the dialog's buttons: 0 for Save, 1 for Cancel.
    int button;
    const char* typed;
    const char* file;  // the file expected afterwards; null for none
};

class ViewSaveDialog : public ::testing::TestWithParam<SaveRow> {};

TEST_P(ViewSaveDialog, AnswersBecomeFilesOrNothing)
{
    PresetFixture f;
    const SaveRow& row = GetParam();
    f.view.askToSave();
    f.platform.reply(row.button, row.typed);
    EXPECT_FALSE(f.view.dialogOpen());
    // A blank name ends the dialog quietly, just as Cancel does, without a second dialog to
    // complain.
    EXPECT_EQ(f.platform.dialogs.size(), 1u);  // no alert
    const auto files = f.view.userPresetFiles();
    if (!row.file) {
        EXPECT_TRUE(files.empty());
        // 0 is the factory preset the effect starts with, so an answer that saves nothing leaves
        // the current preset as it was.
        EXPECT_EQ(f.effect.currentPreset().number, 0);
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, row.file);
    // The new file is the sole user preset, so it takes the first place, -1.
    EXPECT_EQ(f.effect.currentPreset().number, -1);
    EXPECT_EQ(f.effect.currentPreset().name, row.file);
}

// White space is cut at both ends, and a slash becomes a dash because the name is also the file's
// name, where a slash would mean a folder. " \tKick/Snare\n" ends up as Kick-Snare. A name with
// nothing left after trimming makes no file.
const SaveRow kSaveRows[] = {
    {"save", 0, "Drums", "Drums"},
    {"trimmed with slashes as dashes", 0, " \tKick/Snare\n", "Kick-Snare"},
    {"non-ASCII", 0, "B\u00E4sse \u4E2D", "B\u00E4sse \u4E2D"},
    {"blank", 0, "  \t ", nullptr},
    {"empty", 0, "", nullptr},
    {"cancel", 1, "Drums", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, ViewSaveDialog, ::testing::ValuesIn(kSaveRows),
                         testsupport::RowNamed{});

TEST(ViewUserPresets, SavingOverAnExistingNameAsksFirst)
{
    PresetFixture f;
    f.save("Kick");
    const std::string path = f.folder + "/Kick.zrpreset";
    // The text also serves as a marker: it is still there if the file was left alone and gone once
    // a preset has been written over it.
    std::ofstream(path, std::ios::trunc) << "kept";  // not even a preset: still asked about
    // Cancel comes first, because confirming overwrites the marker that the cancelled round looks
    // for.
    for (const int answer : {1, 0}) {
        // Emptied so that in both rounds index 0 is the name question and index 1 the one about
        // replacing.
        f.platform.dialogs.clear();
        f.view.askToSave();
        // The spaces show that the name is trimmed before it is compared with the files present.
        f.platform.reply(0, " Kick ");
        ASSERT_EQ(f.platform.dialogs.size(), 2u);
        const view::DialogSpec& ask = f.platform.dialogs[1];
        EXPECT_EQ(ask.message, "Replace \u00ABKick\u00BB?");
        ASSERT_EQ(ask.buttons.size(), 2u);
        EXPECT_EQ(ask.buttons[0].title, "Replace");
        EXPECT_TRUE(ask.buttons[0].destructive);
        EXPECT_EQ(ask.buttons[1].title, "Cancel");
        f.platform.reply(answer);
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Compares two truth values: the marker must survive exactly when the answer was 1, so one
        // line checks both rounds.
        EXPECT_EQ(text == "kept", answer == 1) << answer;
    }
    EXPECT_EQ(f.effect.currentPreset().name, "Kick");
}

TEST(ViewUserPresets, SavingNumbersByPlaceAndLoadingSendsHostEdits)
{
    PresetFixture f;
    for (const char* name : {"Acoustic", "Bass 2", "Bass 10"})
        f.save(name);
    f.view.askToSave();
    f.platform.reply(0, "Drums");
    // Drums sorts behind Acoustic, Bass 2 and Bass 10. That is the fourth place, hence -4.
    EXPECT_EQ(f.effect.currentPreset().number, -4);

    // Loading "Bass 2" from the menu: its values as host edits, then it is current.
    f.effect.setValue(EditorTestEffect::kKnobId, -30);
    // Starts the log afresh, so what follows comes from the menu's action.
    f.host->take();
    f.find(f.view.presetMenu(), "Bass 2")->action();
    const std::string log = f.host->take();
    // Matches up to the opening bracket, since the count behind it depends on how many values the
    // preset holds.
    EXPECT_NE(log.find("user-2:Bass 2("), std::string::npos) << log;
    EXPECT_EQ(f.effect.currentPreset().number, -2);
    // No readValues() or tick comes in between: loading itself must bring the view's cache up to
    // date.
    EXPECT_FLOAT_EQ(f.view.cachedValue(EditorTestEffect::kKnobId), f.effect.value(EditorTestEffect::kKnobId));
    // -30 was set after the files were saved, so a value still at -30 would mean the preset's own
    // was not applied.
    EXPECT_NE(f.effect.value(EditorTestEffect::kKnobId), -30);

    // A file that no longer reads as a preset changes nothing.
    const Menu menu = f.view.presetMenu();
    // The file is spoiled after the menu was built, so the entry is still there to be chosen. The
    // failure must then be met when the action reads the file.
    std::ofstream(f.folder + "/Acoustic.zrpreset", std::ios::trunc) << "not a property list";
    f.find(menu, "Acoustic")->action();
    EXPECT_EQ(f.host->take(), "");
    // Still Bass 2 from the load before, and not the -1 that Acoustic would have.
    EXPECT_EQ(f.effect.currentPreset().number, -2);
}

TEST(ViewUserPresets, FailedSaveAndDeleteShowTheAlertAndChangeNothing)
{
    PresetFixture f;
    // A regular file where the preset folder's parent should be: the folder cannot be made.
    const std::string vendor = f.home.path() + "/Audio/Presets/Corvane Dezuv";
    // Makes the folders above it, without which the blocking file could not be written.
    std::filesystem::create_directories(f.home.path() + "/Audio/Presets");
    std::ofstream(vendor) << "in the way";
    // Starts from preset 3 and not 0, so an unchanged current preset can be told from one that was
    // reset.
    f.effect.setCurrentPreset({3, f.effect.presets()[3].name});
    f.view.askToSave();
    f.platform.reply(0, "Drums");
    ASSERT_EQ(f.platform.dialogs.size(), 2u);
    // Index 0 is the name question and index 1 the alert that follows when saving fails.
    EXPECT_EQ(f.platform.dialogs[1].message, "The preset could not be saved.");
    EXPECT_FALSE(f.platform.dialogs[1].informative.empty());
    EXPECT_TRUE(f.view.dialogOpen());
    EXPECT_EQ(f.effect.currentPreset().number, 3);
    EXPECT_EQ(f.effect.currentPreset().name, f.effect.presets()[3].name);
    // The alert is a dialog too and has to be answered before another can open.
    f.platform.reply(0);
    EXPECT_FALSE(f.view.dialogOpen());

    // A preset file that is gone by the time "Delete" is chosen.
    std::filesystem::remove(vendor);
    // Works now that the file in the way is gone: the preset folder can be made.
    f.save("Kick");
    f.find(f.find(f.view.presetMenu(), "Delete Preset")->submenu, "Kick")->action();
    // Removed while the question is open, so the deletion that reply(0) confirms finds no file.
    std::filesystem::remove(f.folder + "/Kick.zrpreset");
    f.platform.reply(0);
    // The name question and its alert from the first half, then the delete question and its alert.
    ASSERT_EQ(f.platform.dialogs.size(), 4u);
    EXPECT_EQ(f.platform.dialogs[3].message, "The preset could not be deleted.");
    EXPECT_FALSE(f.platform.dialogs[3].informative.empty());
}

TEST(ViewUserPresets, DialogIsModalAndClosesWithTheComponent)
{
    PresetFixture f;
    f.view.clockTick();
    // Taken after a tick, because the field's place is known once a frame has drawn it.
    const view::Rect preset = f.view.presetRect();
    f.view.askToSave();
    ASSERT_TRUE(f.view.dialogOpen());
    f.view.askToSave();  // one dialog at a time
    EXPECT_EQ(f.platform.dialogs.size(), 1u);

    // The panel takes no input, and the preset field opens no menu.
    f.view.mouseMoved(100, 100);
    f.view.mouseDown(100, 100);
    EXPECT_FALSE(f.view.input().down || f.view.input().pressed);
    // A move to 100 points would have been stored as 100 / kPointsPerUnit, so a different x shows
    // that the move was dropped.
    EXPECT_NE(f.view.input().x, 100 / view::kPointsPerUnit);
    // Emptied so that a menu opened by the press below would be noticed.
    f.platform.shownMenu.clear();
    f.view.mouseDown(preset.x + 2, preset.y + 2);
    EXPECT_TRUE(f.platform.shownMenu.empty());
    EXPECT_FALSE(f.view.rightMouseDown(100, 100));

    // The component is terminated: the next tick closes the dialog unanswered.
    f.host->isAlive = false;
    f.view.clockTick();
    EXPECT_FALSE(f.view.dialogOpen());
    // One closeDialog() call and no callback left: the view took the dialog down itself and nobody
    // answered it.
    EXPECT_EQ(f.platform.closed, 1);
    EXPECT_FALSE(f.platform.answer);
    // Nothing was saved on the way out; the data folder is as empty as at the start.
    EXPECT_TRUE(std::filesystem::is_empty(f.home.path()));
}

// [SECTION] anchors and input

TEST(ViewInput, PressInThePresetFieldOpensThePresetMenuNotThePanel)
{
    Fixture f;
    FakePlatform& p = f.attach();
    f.view.clockTick();  // the framework's dock draws the preset field at the top left
    const view::Rect r = f.view.presetRect();
    ASSERT_FALSE(r.empty());
    // Two points inside the corner, to be clear of the field's edge.
    f.view.mouseDown(r.x + 2, r.y + 2);
    // The press is used up by the menu, so the panel must not see a button go down.
    EXPECT_FALSE(f.view.input().pressed || f.view.input().down);
    ASSERT_FALSE(p.shownMenu.empty());
    EXPECT_EQ(p.shownMenu[0].title, "Factory Presets");
    EXPECT_EQ(p.menuItem, -1);
    EXPECT_FLOAT_EQ(p.menuX, r.x);
    // The menu hangs from the field's lower left corner, with -1 above saying that no entry is to
    // be lined up with it.
    EXPECT_FLOAT_EQ(p.menuY, r.y + r.h);
}

TEST(ViewInput, AnchorHitAreasAreAtLeast44Units)
{
    // Takes panel units and returns points, at 0.77 points per unit. The width of 20 is raised to
    // 44, giving 33.88, while the height of 60 is large enough and gives 46.2.
    const view::Rect small = view::anchorHitRect(100, 100, 20, 60);
    EXPECT_NEAR(small.w, 33.88f, 1e-4f);
    EXPECT_NEAR(small.h, 46.2f, 1e-4f);
    // The anchor runs from 100 to 120, so its middle is at 110 units. The added width must be
    // split evenly to both sides.
    EXPECT_NEAR(small.x + small.w / 2, 110 * 0.77f, 1e-4f);  // centred on the anchor
    EXPECT_NEAR(small.y, 77.0f, 1e-4f);
    // Both sides exceed 44 units, so the rectangle is merely scaled: 50 becomes 38.5 and the
    // corner stays at 0.
    const view::Rect big = view::anchorHitRect(0, 0, 50, 50);
    EXPECT_NEAR(big.w, 38.5f, 1e-4f);
    EXPECT_NEAR(big.x, 0, 1e-6f);
}

struct Press {
    // Seconds after the start of the case; the loop adds them to 1000.
    double t;
    float x, y;
    int doubleClick;
};

TEST(ViewInput, DoubleClickTiming)
{
    // Two presses pair up when they are less than 0.35 s and less than 12 points apart; 11.5
    // points still counts. In the last case the press at 0.5 s is too late for the first, but it
    // opens a new pair, which the one at 0.7 s completes 0.2 s later.
    const std::vector<std::vector<Press>> cases = {
        {{0, 100, 100, 0}, {0.3, 105, 100, 1}, {0.4, 105, 100, 0}},  // a third press starts afresh
        {{0, 100, 100, 0}, {0.35, 100, 100, 0}},                      // not less than 0.35 s
        {{0, 100, 100, 0}, {0.2, 112, 100, 0}},                       // 12 points apart
        {{0, 100, 100, 0}, {0.2, 100, 111.5f, 1}},
        {{0, 100, 100, 0}, {0.5, 100, 100, 0}, {0.7, 100, 100, 1}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        // A new view for each case, so a press left from the case before cannot pair with the
        // first one here.
        Fixture f;
        f.attach();
        for (size_t i = 0; i < cases[c].size(); ++i) {
            const Press& p = cases[c][i];
            // Set before the press, whose time decides whether it pairs with the last one.
            f.now = 1000.0 + p.t;
            f.view.mouseDown(p.x, p.y);
            f.view.clockTick();
            EXPECT_EQ(f.effect.lastInput.doubleClick, p.doubleClick) << "case " << c << " press " << i;
            EXPECT_TRUE(f.effect.lastInput.pressed && f.effect.lastInput.down);
            // The release gets a frame of its own. Without that tick its edge would still be
            // waiting when the next press arrives, and the next frame would show the release
            // instead.
            f.view.mouseUp(p.x, p.y);
            f.view.clockTick();
        }
    }
}

// What each frame shows of pointer events that arrive between frames: a button edge per
// frame, in order, moves behind them. Events: D (press), U (release), M (move) at x points,
// F a frame. A frame reads as its edges and level (p pressed, r released, c double click,
// d down), then @ and x in panel units.
struct EdgeRow {
    const char* name;
    const char* events;
    std::vector<std::string> frames;
};

class ViewInputEdges : public ::testing::TestWithParam<EdgeRow> {};

TEST_P(ViewInputEdges, OneButtonEdgePerFrame)
{
    Fixture f;
    f.attach();
    std::vector<std::string> frames;
    std::istringstream events(GetParam().events);
    for (std::string e; events >> e;) {
        // F carries no number, and stof throws on an empty text, hence the check. At 0.77 points
        // per unit, 77 points read as 100 panel units and 154 as 200.
        const float x = e.size() > 1 ? std::stof(e.substr(1)) : 0;
        if (e[0] == 'D')
            f.view.mouseDown(x, 77);
        else if (e[0] == 'U')
            f.view.mouseUp(x, 77);
        else if (e[0] == 'M')
            f.view.mouseMoved(x, 77);
        // Events other than F just pile up in the view; a frame is drawn and noted at F alone.
        if (e[0] != 'F')
            continue;
        f.view.clockTick();
        const ZRPanelInput& in = f.effect.lastInput;
        std::string frame;
        // The order here fixes the order of letters in the expected texts: a double click with the
        // button down reads pcd.
        const std::pair<int32_t, char> flags[] = {
            {in.pressed, 'p'}, {in.released, 'r'}, {in.doubleClick, 'c'}, {in.down, 'd'}};
        for (const auto& [on, letter] : flags)
            if (on)
                frame += letter;
        // Rounded because dividing by 0.77 need not give an exact whole number.
        frames.push_back(frame + "@" + std::to_string(std::lround(in.x)));
    }
    EXPECT_EQ(frames, GetParam().frames);
}

// With D77 M154 M231 the press shows at 100, and the two moves behind it merge into one frame at
// 300. In the last row four taps arrive before the first frame, yet three are shown. The third has
// no c, because a third press starts afresh.
const EdgeRow kEdgeRows[] = {
    {"tap between two frames", "D77 U77 F F F", {"pd@100", "r@100", "@100"}},
    {"press drawn before its release", "D77 F U154 F", {"pd@100", "r@200"}},
    {"move after a tap waits for the release", "D77 U77 M154 F F F", {"pd@100", "r@100", "@200"}},
    {"drag starts where the press landed", "D77 M154 M231 F F", {"pd@100", "d@300"}},
    {"double click between two frames", "D77 U77 D77 U77 F F F F F", {"pd@100", "r@100", "pcd@100", "r@100", "@100"}},
    {"no more than two clicks wait", "D77 U77 D77 U77 D77 U77 D77 U77 F F F F F F F",
     {"pd@100", "r@100", "pcd@100", "r@100", "pd@100", "r@100", "@100"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ViewInputEdges, ::testing::ValuesIn(kEdgeRows), testsupport::RowNamed{});

TEST(ViewInput, FrameSeesPointerInPanelUnitsAndEdgesClearAfter)
{
    Fixture f;
    f.attach();
    f.view.mouseDown(77, 154);
    f.view.clockTick();
    // 77 and 154 points divided by 0.77 give 100 and 200 panel units.
    EXPECT_FLOAT_EQ(f.effect.lastInput.x, 100);
    EXPECT_FLOAT_EQ(f.effect.lastInput.y, 200);
    EXPECT_TRUE(f.effect.lastInput.pressed);
    // Press, release and double click last for one frame, while down is a level and holds until
    // the release.
    EXPECT_FALSE(f.view.input().pressed || f.view.input().released || f.view.input().doubleClick);
    EXPECT_TRUE(f.view.input().down);
    EXPECT_EQ(f.host->take(), "b14 p14=1 e14");  // the press landed on the toggle
}

TEST(ViewInput, WheelNotchesAndTheFineFlagReachTheNextFrame)
{
    Fixture f;
    f.attach();
    f.view.setFine(true);
    // The three calls come before a single frame: 1 and 0.25 add up to 1.25, and the NaN must
    // leave that sum as it is instead of turning it into NaN.
    f.view.wheel(77, 154, 1, 0);
    f.view.wheel(77, 154, 0.25f, -1);  // a burst between two frames adds up
    f.view.wheel(77, 154, NAN, 0);     // and nonsense adds nothing
    f.view.clockTick();
    EXPECT_FLOAT_EQ(f.effect.lastInput.scroll, 1.25f);
    EXPECT_FLOAT_EQ(f.effect.lastInput.scrollX, -1);
    EXPECT_FLOAT_EQ(f.effect.lastInput.x, 100);
    EXPECT_TRUE(f.effect.lastInput.fine);
    EXPECT_EQ(f.view.input().scroll, 0);  // used up by the frame
    EXPECT_EQ(f.view.input().scrollX, 0);
    f.view.setFine(false);
    // Moves without a wheel turn, so the second frame must read a scroll of 0 and not the earlier
    // 1.25 again.
    f.view.mouseMoved(0, 0);
    f.view.clockTick();
    EXPECT_FALSE(f.effect.lastInput.fine);
    EXPECT_EQ(f.effect.lastInput.scroll, 0);
}

TEST(ViewInput, ContextMenuEditsReachTheHost)
{
    Fixture f;
    FakePlatform& p = f.attach();
    ASSERT_TRUE(f.view.rightMouseDown(50, 60));
    EXPECT_EQ(titles(p.shownMenu), (std::vector<std::string>{"Test", "Style Punch", "--", "More"}));
    EXPECT_FLOAT_EQ(p.menuX, 50);
    EXPECT_EQ(p.menuItem, -1);
    // Choosing the entry sends a full gesture, with begin and end around the value, as a knob on
    // the panel does.
    p.shownMenu[1].action();
    EXPECT_EQ(f.host->take(), "b12 p12=2 e12");
}

TEST(ViewInput, AnchorMenuPlacesTheSelectedItemAtTheLowerLeftCorner)
{
    Fixture f;
    FakePlatform& p = f.attach();
    // Filled in by hand, so the placement is tested without a drawn frame.
    view::Anchor anchor;
    anchor.name = "comp.style";
    anchor.rect = view::anchorHitRect(100, 200, 80, 20);
    anchor.items = {"Clean", "Classic", "Punch"};
    anchor.selected = 1;
    f.view.showMenuFor(anchor);
    EXPECT_EQ(titles(p.shownMenu), anchor.items);
    EXPECT_TRUE(p.shownMenu[1].checked);
    // The checked entry is passed on as the one to position, so the menu opens with the current
    // choice at the corner.
    EXPECT_EQ(p.menuItem, 1);
    EXPECT_FLOAT_EQ(p.menuX, anchor.rect.x);
    EXPECT_FLOAT_EQ(p.menuY, anchor.rect.y + anchor.rect.h);

    anchor.selected = -1;  // nothing checked; the menu's top at that corner
    f.view.showMenuFor(anchor);
    EXPECT_EQ(p.menuItem, -1);
    EXPECT_FALSE(p.shownMenu[0].checked || p.shownMenu[1].checked || p.shownMenu[2].checked);
}

// [SECTION] typed values

TEST(ViewTypedValues, TextsParsedAsTheHostsValueFieldReadsThem)
{
    // Under a locale with a decimal comma, which the reading must not depend on.
    const bool german = testsupport::germanLocaleAvailable() && setlocale(LC_ALL, testsupport::kGermanLocale);
    // The minus sign is split from its digits because a hex escape takes in as many hex digits as
    // follow and would swallow the 12. Infinity counts as a number and is clamped to -60, while
    // nan and a text without a number are refused.
    const struct {
        const char* text;
        const char* calls;  // on Threshold, -60 to 0 dB
    } rows[] = {
        {"-12", "b0 p0=-12 e0"},
        {"\xE2\x88\x92" "12", "b0 p0=-12 e0"},  // U+2212 minus sign
        {"-12 dB", "b0 p0=-12 e0"},
        {"-12,5", "b0 p0=-12.5 e0"},
        {" -12.5dB ", "b0 p0=-12.5 e0"},
        {"-100", "b0 p0=-60 e0"},  // clamped
        {"6", "b0 p0=0 e0"},
        {"-inf", "b0 p0=-60 e0"},
        {"abc", ""},
        {"nan", ""},
        {"", ""},
        {"dB", ""},
    };
    Fixture f;
    f.attach();
    for (const auto& row : rows) {
        // The return value must agree with the log: true exactly when the row expects calls.
        EXPECT_EQ(f.view.applyTypedValue(0, row.text), *row.calls != 0) << row.text;
        EXPECT_EQ(f.host->take(), row.calls) << row.text;
    }
    EXPECT_FALSE(f.view.applyTypedValue(4000, "1"));  // no such parameter
    if (german)
        setlocale(LC_ALL, "C");
}

TEST(ViewTypedValues, MenuDialogRefusalAndReset)
{
    Fixture f;
    FakePlatform& p = f.attach();
    f.effect.setValue(0, -20);
    // Lets the view see the -20, which the dialog offers as its starting text.
    f.view.readValues();
    const Menu menu = f.view.parameterMenu(0);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Enter Value\u2026", "Reset to Default"}));

    menu[0].action();
    ASSERT_EQ(p.dialogs.size(), 1u);
    // Refers into the vector, so it must not be used after the next reply, which can add a dialog
    // and move the elements.
    const view::DialogSpec& ask = p.dialogs[0];
    EXPECT_EQ(ask.message, f.effect.param(0)->name);
    EXPECT_TRUE(ask.hasField);
    EXPECT_EQ(ask.text, view::stringFor(f.effect, *f.effect.param(0), -20));
    EXPECT_EQ(ask.buttons[0].title, "Set");
    EXPECT_EQ(ask.buttons.back().title, "Cancel");

    p.reply(0, "abc");  // refused: asked again with the text kept, nothing sent
    EXPECT_EQ(f.host->take(), "");
    ASSERT_EQ(p.dialogs.size(), 2u);
    EXPECT_EQ(p.dialogs[1].text, "abc");
    EXPECT_NE(p.dialogs[1].informative.find("\u00ABabc\u00BB is not a value"), std::string::npos);
    // Text typed before cancelling is ignored, even when it would be a valid value like -3.
    p.reply(1, "-3");  // Escape or Cancel
    EXPECT_EQ(f.host->take(), "");
    EXPECT_FALSE(f.view.dialogOpen());

    menu[0].action();
    p.reply(0, "-6,5 dB");
    EXPECT_EQ(f.host->take(), "b0 p0=-6.5 e0");
    // The third dialog is the one just answered: an accepted value brings up no further question.
    EXPECT_EQ(p.dialogs.size(), 3u);

    menu[1].action();
    // Converted to int because the log writes a whole number without decimals, whereas to_string
    // on a float would add six zeros.
    EXPECT_EQ(f.host->take(), "b0 p0=" + std::to_string(int(f.effect.param(0)->defaultValue)) + " e0");
}

// [SECTION] the frame clock

TEST(ViewClock, WarmupIdleSlowingEconomyAndVisibility)
{
    Fixture f;
    FakePlatform& p = f.attach();
    // Attaching starts the clock at once, at the full rate.
    ASSERT_EQ(p.rates, (std::vector<double>{120}));

    for (int i = 0; i < 60; ++i)
        f.view.clockTick();
    EXPECT_EQ(p.frames, 60);  // warm-up draws whatever happens
    // One tick short of the 60 idle ticks that slow the clock: no frames are drawn, but the rate
    // has not dropped yet.
    for (int i = 0; i < 59; ++i)
        f.view.clockTick();
    EXPECT_EQ(p.frames, 60);
    EXPECT_FALSE(f.view.idleSlowed());
    f.view.clockTick();  // the 60th idle tick
    EXPECT_TRUE(f.view.idleSlowed());
    EXPECT_EQ(p.rates.back(), 30);

    f.effect.setValue(0, -30);  // a value moved: one frame, full rate again
    // The tick itself notices the changed value. No call tells the view about it.
    f.view.clockTick();
    EXPECT_EQ(p.frames, 61);
    EXPECT_EQ(p.rates.back(), 120);

    f.effect.setValue(904, 1);  // Economy (60 Hz)
    f.view.clockTick();
    EXPECT_EQ(p.rates.back(), 60);
    EXPECT_EQ(f.view.effectiveRate(), 60);

    p.shown = false;
    // Changing the flag on the fake tells the view nothing, so it has to be asked to look at the
    // visibility again.
    f.view.updateClock();
    EXPECT_EQ(p.rates.back(), 0);
    const int frames = p.frames;
    f.view.clockTick();
    EXPECT_EQ(p.frames, frames);  // a stopped clock draws nothing

    p.shown = true;
    f.view.updateClock();
    // Comes back at the economy rate of 60 and not at 120, since the option is still on.
    EXPECT_EQ(p.rates.back(), 60);
    f.view.clockTick();
    EXPECT_EQ(p.frames, frames + 1);  // warm-up again
}

TEST(ViewClock, ResizeWarmsUpAndAudioKeepsDrawing)
{
    Fixture f;
    FakePlatform& p = f.attach();
    // 200 ticks are well past the warm-up, so 60 of them draw and the rest are idle.
    for (int i = 0; i < 200; ++i)
        f.view.clockTick();
    ASSERT_EQ(p.frames, 60);
    f.view.setFrameSize(700, 400);
    for (int i = 0; i < 200; ++i)
        f.view.clockTick();
    // The resize starts the warm-up over: 60 frames more, after which the view is idle again.
    EXPECT_EQ(p.frames, 120);

    // Audio brings meter data; frames continue for half a second after the last block.
    f.effect.process(nullptr, nullptr, 2, 64);
    f.view.clockTick();
    EXPECT_EQ(p.frames, 121);
    // 0.4 s after the block is inside the half second, so this tick still draws.
    f.now += 0.4;
    f.view.clockTick();
    EXPECT_EQ(p.frames, 122);
    // Now 0.6 s after the block. The two ticks that follow add a single frame between them, and
    // then drawing has stopped.
    f.now += 0.2;
    f.view.clockTick();
    f.view.clockTick();
    EXPECT_EQ(p.frames, 123);
}

TEST(ViewClock, TerminatedComponentMakesNoPanelAndNeverDraws)
{
    EditorTestEffect effect;
    auto host = std::make_shared<RecordingHost>(effect);
    // Set before the view is made, which is why this test builds its parts by hand: Fixture would
    // create the view over a live host.
    host->isAlive = false;
    ZRCompressorVST3PanelView v(554, 323, host);
    auto platform = std::make_unique<FakePlatform>();
    FakePlatform& p = *platform;
    v.attachPlatform(std::move(platform));
    v.clockTick();
    // Attaching a platform must not start the clock when the host is dead, and a tick that comes
    // anyway draws nothing.
    EXPECT_TRUE(p.rates.empty());
    EXPECT_EQ(p.frames, 0);
    v.detach();
    // No panel was ever made, so detach has none to destroy. With a live host first, as in the
    // bridge test, the count is 1.
    EXPECT_EQ(effect.panelsDestroyed, 0);
}

}  // namespace
}  // namespace corvane::viewtest
