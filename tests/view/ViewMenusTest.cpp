// The editor view's menus built as data, and typed values: candidates, parameter, view and
// preset items, keyboard navigation, values typed into the value dialog.
#include "tests/view/ViewLogicFixture.h"

namespace corvane::viewtest {
namespace {

// Checks the editor view's menus without showing them: a menu is a list of entries whose titles,
// marks and submenus are compared and whose actions are called directly. Calling one of the view's
// actions leaves either text in the fake host's log, such as "b14 p14=1 e14", or a dialog recorded
// by the fake platform. take() returns what was logged since the previous take. Typed values enter
// through applyTypedValue() or the value dialog and end in the same log.
struct CandidateRow {
    const char* name;
    float minValue, maxValue;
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
    ASSERT_EQ(got.size(), GetParam().expected.size());
    // The tolerance is 0.001 up to a magnitude of 1 and relative above it: 20000 may be off by 20.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], GetParam().expected[i], 1e-3f * std::max(1.0f, std::fabs(got[i]))) << i;
}

// Linear rows use one round step: 0 to 20 by 2.5 gives 9 values. Logarithmic rows follow 1, 2, 5
// in each decade, and an end outside that series is added, as 250 after 200. Equal ends give their
// value once, not twice.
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

TEST(ViewMenus, ParameterItemsByKind)
{
    Fixture f;
    f.effect.setValue(12, 1);  // Style: Classic
    f.effect.setValue(0, -20);
    // Items show the values the view has read, so this comes after setting them and before
    // building an item.
    f.view.readValues();

    // The copy differs from parameter 14 only in its identifier, which alone turns the toggle into
    // a command that sends 1.
    desktop::ParamSpec reset = *f.effect.param(14);
    reset.dawIdentifier = "meterReset";
    MenuEntry item = f.view.menuItemFor(reset);
    EXPECT_FALSE(item.hasSubmenu);
    item.action();
    EXPECT_EQ(f.host->take(), "b14 p14=1 e14");

    item = f.view.menuItemFor(*f.effect.param(14));  // "Off,On" list: a toggle
    EXPECT_FALSE(item.hasSubmenu);
    EXPECT_TRUE(item.checked);
    item.action();
    EXPECT_EQ(f.host->take(), "b14 p14=0 e14");

    item = f.view.menuItemFor(*f.effect.param(12));
    ASSERT_TRUE(item.hasSubmenu);
    EXPECT_EQ(titles(item.submenu), (std::vector<std::string>{"Clean", "Classic", "Punch", "Vocal", "Mastering", "Bus", "Opto", "Pump"}));
    EXPECT_TRUE(item.submenu[1].checked);
    EXPECT_FALSE(item.submenu[0].checked);
    EXPECT_EQ(item.subtitle, "Classic");
    item.submenu[2].action();
    EXPECT_EQ(f.host->take(), "b12 p12=2 e12");

    item = f.view.menuItemFor(*f.effect.param(0));  // Threshold, -60..0 dB
    // These are the candidates of the -60 to 0 row above, 10 apart, so entry 4 is -60 + 4 * 10 =
    // -20, the current value.
    ASSERT_EQ(item.submenu.size(), 7u);
    EXPECT_EQ(item.submenu[4].title, "-20.0 dB");
    EXPECT_TRUE(item.submenu[4].checked);
    EXPECT_EQ(item.subtitle, "-20.0 dB");
}

TEST(ViewMenus, ViewOptionItems)
{
    Fixture f;
    f.effect.setValue(901, 1);
    f.view.readValues();
    MenuEntry split = f.view.viewItemFor(*f.effect.param(900));
    EXPECT_FALSE(split.checked);
    split.action();
    EXPECT_EQ(f.host->take(), "b900 p900=1 e900");

    MenuEntry history = f.view.viewItemFor(*f.effect.param(901));
    EXPECT_EQ(history.subtitle, "5 s");
    EXPECT_TRUE(history.submenu[1].checked);
}

TEST(ViewMenus, EffectItemsSectionsAndSubmenus)
{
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
    // The wrapper only counts and hands the action back. A, B and C make the 3 expected below; the
    // header, the separator and "Sub", which just opens a submenu, are not wrapped.
    view::addItems(menu, items, [&](std::function<void()> a) {
        ++wrapped;
        return a;
    });
    // A section's children join the same menu under its header, while the children of an item that
    // is no section go into a submenu.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Section", "A", "B", "--", "Sub"}));
    EXPECT_EQ(menu[0].kind, MenuEntry::Kind::header);
    EXPECT_TRUE(menu[2].destructive);
    ASSERT_TRUE(menu[4].hasSubmenu);
    EXPECT_EQ(titles(menu[4].submenu), (std::vector<std::string>{"C"}));
    EXPECT_EQ(wrapped, 3);  // every item that can be chosen, with an action of its own or not
}

TEST(ViewMenus, PresetMenuWithoutUserPresets)
{
    // Set up before the view looks for presets: with an empty data folder neither "User Presets"
    // nor "Delete Preset" is expected.
    testsupport::TempDataHome home;
    Fixture f;
    const Menu menu = f.view.presetMenu();
    std::vector<std::string> expected{"Factory Presets"};
    for (const desktop::PresetSpec& p : f.effect.presets())
        expected.push_back(p.name);
    expected.insert(expected.end(), {"--", "Save Preset\u2026"});
    appendQuickAccessAndView(f.effect, expected);
    EXPECT_EQ(titles(menu), expected);
    EXPECT_TRUE(menu[1].checked);  // the current factory preset
    EXPECT_FALSE(menu[2].checked);
    const auto save = std::find_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.title == "Save Preset\u2026"; });
    EXPECT_TRUE(save->enabled);

    // The header takes index 0, so entry 3 is factory preset 2.
    menu[3].action();
    EXPECT_EQ(f.host->take(), "preset2");
}

TEST(ViewMenus, KeyboardSkipsHeadersSeparatorsAndDisabledItems)
{
    Menu menu;
    view::addHeader(menu, "H");
    menu.push_back(view::menuItem("a", {}));
    menu.push_back(view::menuSeparator());
    MenuEntry off = view::menuItem("off", {});
    off.enabled = false;
    menu.push_back(off);
    menu.push_back(view::menuItem("b", {}));
    // Only "a" at 1 and "b" at 4 can be reached. A start of -1 means no selection: forward from it
    // finds the first choice, backward the last. As a result, -1 means there is nothing to choose.
    EXPECT_EQ(view::nextSelectable(menu, -1, 1), 1);
    EXPECT_EQ(view::nextSelectable(menu, 1, 1), 4);
    EXPECT_EQ(view::nextSelectable(menu, 4, 1), 1);   // wraps
    EXPECT_EQ(view::nextSelectable(menu, 1, -1), 4);
    EXPECT_EQ(view::nextSelectable(menu, -1, -1), 4);
    EXPECT_EQ(view::nextSelectable(Menu{}, -1, 1), -1);
}

TEST(ViewTypedValues, TextsParsedAsTheHostsValueFieldReadsThem)
{
    // Under a locale with a decimal comma, which the reading must not depend on.
    const bool german = testsupport::germanLocaleAvailable() && setlocale(LC_ALL, testsupport::kGermanLocale);
    // Empty calls mean that the text is refused. Numbers out of range move to the nearer end,
    // "-inf" included, but "nan" has no nearer end and is refused.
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
        EXPECT_EQ(f.view.applyTypedValue(0, row.text), *row.calls != 0) << row.text;
        EXPECT_EQ(f.host->take(), row.calls) << row.text;
    }
    EXPECT_FALSE(f.view.applyTypedValue(4000, "1"));  // no such parameter
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    if (german)
        setlocale(LC_ALL, "C");
}

TEST(ViewTypedValues, MenuDialogRefusalAndReset)
{
    Fixture f;
    FakePlatform& p = f.attach();
    f.effect.setValue(0, -20);
    f.view.readValues();
    const Menu menu = f.view.parameterMenu(0);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Enter Value\u2026", "Reset to Default"}));

    menu[0].action();
    ASSERT_EQ(p.dialogs.size(), 1u);
    // Used only up to the first reply, which adds a second dialog to the same container and may
    // move this one.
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
    // The text is a valid value, so only the choice of button 1 keeps it from being sent.
    p.reply(1, "-3");  // Escape or Cancel
    EXPECT_EQ(f.host->take(), "");
    EXPECT_FALSE(f.view.dialogOpen());

    menu[0].action();
    p.reply(0, "-6,5 dB");
    EXPECT_EQ(f.host->take(), "b0 p0=-6.5 e0");
    // The first question, its repeat and this one: an accepted value opens nothing more.
    EXPECT_EQ(p.dialogs.size(), 3u);

    menu[1].action();
    // Resetting sends the default at once. The expected text goes through int, so it fits only a
    // whole-number default.
    EXPECT_EQ(f.host->take(), "b0 p0=" + std::to_string(int(f.effect.param(0)->defaultValue)) + " e0");
}

}  // namespace
}  // namespace corvane::viewtest
