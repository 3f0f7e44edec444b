// The editor view's user presets behind the preset menu and its dialogs.
#include "tests/view/ViewLogicFixture.h"

namespace corvane::viewtest {
namespace {

// Drives user presets from the menu and the dialogs down to real files in a temporary data folder.
// A test calls a menu entry's action or askToSave(), the fake platform records the dialog that
// opens, and reply() answers it with a button index and, where there is a field, the typed text.
// The outcome is then read from the files, the effect's current preset and the fake host's log.
// Factory presets are numbered from 0 up, user presets from -1 down by their place in the sorted
// menu.
struct PresetFixture : Fixture {
    // The base is built first and the members follow in declaration order, so effect and home both
    // exist when folder gets its path from them.
    PresetFixture() : platform(attach()), folder(home.presets(effect.presetFolder())) {}
    // A preset file of the current settings, as the editor writes it.
    void save(const std::string& name)
    {
        // ASSERT_EQ needs a function that returns void, and on failure it leaves only save(), not
        // the test that called it.
        ASSERT_EQ(desktop::state::saveUserPreset(effect, folder, name).status,
                  desktop::state::SaveResult::Status::Saved);
    }
    // Searches one level, so an entry of a submenu takes a second call. The pointer leads into the
    // menu passed in; a temporary menu lasts to the end of the calling statement, just long enough
    // to call action() there.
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
    for (const char* name : {"Bass 10", "acoustic", "Bass 2"})
        f.save(name);
    // The menu order ignores case and compares digits as numbers, whatever order the files were
    // saved in: "acoustic" is -1, "Bass 2" is -2 and "Bass 10" is -3.
    f.effect.setCurrentPreset({-2, "Bass 2"});
    Menu menu = f.view.presetMenu();
    std::vector<std::string> expected{"Factory Presets"};
    for (const desktop::PresetSpec& p : f.effect.presets())
        expected.push_back(p.name);
    expected.insert(expected.end(), {"--", "User Presets", "acoustic", "Bass 2", "Bass 10", "--", "Save Preset\u2026",
                                     "Delete Preset"});
    appendQuickAccessAndView(f.effect, expected);
    EXPECT_EQ(titles(menu), expected);

    // A header, the factory presets, a separator and the "User Presets" header come before it:
    // with 10 factory presets this would be entry 13.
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
        // Kept in a variable because sub points into it over several statements, and built anew
        // because the round before removed a file.
        menu = f.view.presetMenu();
        const MenuEntry* sub = f.find(f.find(menu, "Delete Preset")->submenu, name);
        ASSERT_TRUE(sub);
        sub->action();
        ASSERT_TRUE(f.view.dialogOpen());
        EXPECT_EQ(f.platform.dialogs.back().message, "Delete \u00AB" + std::string(name) + "\u00BB?");
        f.platform.reply(1);
        EXPECT_TRUE(f.exists(name));
        f.find(f.find(f.view.presetMenu(), "Delete Preset")->submenu, name)->action();
        f.platform.reply(0);
        EXPECT_FALSE(f.exists(name));
        EXPECT_FALSE(f.view.dialogOpen());
    }
    // The current preset is not touched by deleting it.
    EXPECT_EQ(f.effect.currentPreset().name, "Bass 10");
    menu = f.view.presetMenu();
    EXPECT_EQ(f.find(menu, "User Presets"), nullptr);
    EXPECT_EQ(f.find(menu, "Delete Preset"), nullptr);
}

TEST(ViewUserPresets, DialogTexts)
{
    PresetFixture f;
    f.save("Kick");
    f.view.askToSave();
    // Only one dialog can be open at a time, so this one is cancelled before the deletion asks its
    // question.
    f.platform.reply(1);
    f.find(f.find(f.view.presetMenu(), "Delete Preset")->submenu, "Kick")->action();
    ASSERT_EQ(f.platform.dialogs.size(), 2u);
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

// button is the index of the button chosen, 0 for "Save" and 1 for "Cancel", and typed is the text
// in the field at that moment.
struct SaveRow {
    const char* name;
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
    EXPECT_EQ(f.platform.dialogs.size(), 1u);  // no alert
    const auto files = f.view.userPresetFiles();
    if (!row.file) {
        EXPECT_TRUE(files.empty());
        // The effect starts on factory preset 0, so this shows that nothing else was made current.
        EXPECT_EQ(f.effect.currentPreset().number, 0);
        return;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, row.file);
    // The only user preset takes the first place, hence -1, and saving it also makes it current.
    EXPECT_EQ(f.effect.currentPreset().number, -1);
    EXPECT_EQ(f.effect.currentPreset().name, row.file);
}

// White space is cut from both ends, and a slash, which would separate folders in a path, becomes
// a dash. Text that is blank after the cut is treated like empty text and saves nothing.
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
    std::ofstream(path, std::ios::trunc) << "kept";  // not even a preset: still asked about
    // Cancel has to come first: once the file is replaced, there is no "kept" left to find.
    for (const int answer : {1, 0}) {
        // Emptied so that the name dialog is 0 and the question is 1 in both rounds.
        f.platform.dialogs.clear();
        f.view.askToSave();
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
    // "Drums" sorts after the three others, in fourth place, hence -4.
    EXPECT_EQ(f.effect.currentPreset().number, -4);

    // Loading "Bass 2" from the menu: its values as host edits, then it is current.
    f.effect.setValue(EditorTestEffect::kKnobId, -30);
    // The knob was just moved off its saved value so that loading has something to change;
    // emptying the log leaves only the load in it.
    f.host->take();
    f.find(f.view.presetMenu(), "Bass 2")->action();
    const std::string log = f.host->take();
    EXPECT_NE(log.find("user-2:Bass 2("), std::string::npos) << log;
    EXPECT_EQ(f.effect.currentPreset().number, -2);
    EXPECT_FLOAT_EQ(f.view.cachedValue(EditorTestEffect::kKnobId), f.effect.value(EditorTestEffect::kKnobId));
    EXPECT_NE(f.effect.value(EditorTestEffect::kKnobId), -30);

    // A file that no longer reads as a preset changes nothing.
    const Menu menu = f.view.presetMenu();
    // The menu was built while the file could still be read, so the entry exists and the failure
    // comes only when it is chosen.
    std::ofstream(f.folder + "/Acoustic.zrpreset", std::ios::trunc) << "not a property list";
    f.find(menu, "Acoustic")->action();
    EXPECT_EQ(f.host->take(), "");
    EXPECT_EQ(f.effect.currentPreset().number, -2);
}

TEST(ViewUserPresets, FailedSaveAndDeleteShowTheAlertAndChangeNothing)
{
    PresetFixture f;
    // A regular file where the preset folder's parent should be: the folder cannot be made.
    const std::string vendor = f.home.path() + "/Audio/Presets/Corvane Dezuv";
    std::filesystem::create_directories(f.home.path() + "/Audio/Presets");
    std::ofstream(vendor) << "in the way";
    // Preset 3 rather than the initial 0, so that a failed save that went back to the first preset
    // would show.
    f.effect.setCurrentPreset({3, f.effect.presets()[3].name});
    f.view.askToSave();
    f.platform.reply(0, "Drums");
    ASSERT_EQ(f.platform.dialogs.size(), 2u);
    EXPECT_EQ(f.platform.dialogs[1].message, "The preset could not be saved.");
    EXPECT_FALSE(f.platform.dialogs[1].informative.empty());
    // The alert counts as an open dialog itself and needs a reply of its own.
    EXPECT_TRUE(f.view.dialogOpen());
    EXPECT_EQ(f.effect.currentPreset().number, 3);
    EXPECT_EQ(f.effect.currentPreset().name, f.effect.presets()[3].name);
    f.platform.reply(0);
    EXPECT_FALSE(f.view.dialogOpen());

    // A preset file that is gone by the time "Delete" is chosen.
    std::filesystem::remove(vendor);
    f.save("Kick");
    f.find(f.find(f.view.presetMenu(), "Delete Preset")->submenu, "Kick")->action();
    std::filesystem::remove(f.folder + "/Kick.zrpreset");
    f.platform.reply(0);
    // The name dialog and its alert, then the delete question and its alert.
    ASSERT_EQ(f.platform.dialogs.size(), 4u);
    EXPECT_EQ(f.platform.dialogs[3].message, "The preset could not be deleted.");
    EXPECT_FALSE(f.platform.dialogs[3].informative.empty());
}

TEST(ViewUserPresets, DialogIsModalAndClosesWithTheComponent)
{
    PresetFixture f;
    f.view.clockTick();
    const view::Rect preset = f.view.presetRect();
    f.view.askToSave();
    ASSERT_TRUE(f.view.dialogOpen());
    f.view.askToSave();  // one dialog at a time
    EXPECT_EQ(f.platform.dialogs.size(), 1u);

    // The panel takes no input, and the preset field opens no menu.
    f.view.mouseMoved(100, 100);
    f.view.mouseDown(100, 100);
    EXPECT_FALSE(f.view.input().down || f.view.input().pressed);
    // A move that got through would have set x to the point position divided by kPointsPerUnit.
    EXPECT_NE(f.view.input().x, 100 / view::kPointsPerUnit);
    // Emptied first, so that an empty menu afterwards means that none was shown.
    f.platform.shownMenu.clear();
    f.view.mouseDown(preset.x + 2, preset.y + 2);
    EXPECT_TRUE(f.platform.shownMenu.empty());
    EXPECT_FALSE(f.view.rightMouseDown(100, 100));

    // The component is terminated: the next tick closes the dialog unanswered.
    f.host->isAlive = false;
    f.view.clockTick();
    EXPECT_FALSE(f.view.dialogOpen());
    EXPECT_EQ(f.platform.closed, 1);
    EXPECT_FALSE(f.platform.answer);
    // Not even the preset folder was made: asking for its path, as the fixture does, creates
    // nothing.
    EXPECT_TRUE(std::filesystem::is_empty(f.home.path()));
}

}  // namespace
}  // namespace corvane::viewtest
