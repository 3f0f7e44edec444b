// The preset menu's user presets and the dialogs through the editor test module under Xvfb, as
// a user works them: the menu by keyboard, names typed as key presses through the server
// (non-ASCII ones with keysyms mapped to spare keycodes, the way a keyboard layout delivers
// them, through whichever of the input method or the plain lookup the plug-in opened; with
// no input method server under Xvfb that is Xlib's own input method and Xutf8LookupString), the
// clipboard served by another client, the dialog window found as the transient of the host's
// window. Every test has its own user data folder.
//
// [SECTION] windows, keys and the clipboard
// [SECTION] fixture
// [SECTION] dialogs
#include <gtest/gtest.h>

#include "state/Dictionary.h"
#include "state/State.h"
#include "tests/support/TempFolder.h"
#include "tests/view/EditorSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::viewtest {
namespace {

namespace fs = std::filesystem;

constexpr int kFactoryPresets = 9;  // the compressor's, which the test effect offers

// [SECTION] windows, keys and the clipboard

// The viewable dialog window that is transient for the host's window, or 0.
Window findDialog(vst3host::X11Window& host)
{
    Display* d = host.display();
    Window root = 0, parent = 0, *list = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &list, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            Window owner = 0;
            XWindowAttributes a{};
            if (XGetTransientForHint(d, list[i], &owner) && owner == host.id() &&
                XGetWindowAttributes(d, list[i], &a) && a.map_state == IsViewable)
                found = list[i];
        }
    }
    if (list)
        XFree(list);
    return found;
}

// Lower-case letters, digits, space and a few marks, as a US keyboard types them.
void typeAscii(vst3host::X11Window& host, const std::string& text)
{
    for (char c : text) {
        const KeySym sym = c == ' ' ? XK_space : c == '/' ? XK_slash : c == '-' ? XK_minus : static_cast<KeySym>(c);
        host.key(sym);
    }
}

// Another application holding the clipboard; it answers requests while serve() is called.
class ClipboardOwner {
public:
    explicit ClipboardOwner(std::string text) : text_(std::move(text))
    {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
    }
    ~ClipboardOwner() { XCloseDisplay(display_); }
    void serve()
    {
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == utf8_) {
                XChangeProperty(display_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
                reply.xselection.property = r.property;
                ++served;
            }
            XSendEvent(display_, r.requestor, False, 0, &reply);
            XSync(display_, False);
        }
    }
    int served = 0;

private:
    std::string text_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0;
};

// [SECTION] fixture

class PresetDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP();
        opened = std::make_unique<Opened>();
        ASSERT_TRUE(opened->ok());
        d = opened->editor.parent->display();
        folder = home.presets("Test");
    }

    Editor& editor() { return opened->editor; }
    vst3host::X11Window& host() { return *opened->editor.parent; }
    bool until(const std::function<bool()>& done) { return editor().until(done); }

    // Opens the preset menu and answers its window's height in pixels.
    int openMenu()
    {
        host().click(opened->child, 20, 15);
        Window popup = 0;
        EXPECT_TRUE(until([&] { return (popup = topPopup(host())) != 0; }));
        XWindowAttributes a{};
        XGetWindowAttributes(d, popup, &a);
        return a.height;
    }
    // Chooses the menu's n-th selectable entry (1-based) by keyboard.
    void chooseEntry(int n, std::vector<KeySym> then = {})
    {
        for (int i = 0; i < n; ++i)
            host().key(XK_Down);
        for (KeySym k : then)
            host().key(k);
        host().key(XK_Return);
        EXPECT_TRUE(until([&] { return topPopup(host()) == 0; }));
    }
    // The dialog, once it is on screen and has the keyboard.
    Window waitForDialog()
    {
        Window w = 0;
        EXPECT_TRUE(until([&] {
            w = findDialog(host());
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            return w && focus == w;
        }));
        return w;
    }
    Window openSaveDialog(int userPresets)
    {
        openMenu();
        chooseEntry(kFactoryPresets + userPresets + 1);
        return waitForDialog();
    }
    // A character the keyboard map does not have, on a spare keycode of its own, as a layout
    // switch would put it there. The map stays until the test ends: the plug-in looks keys up
    // when it handles them, maybe well after the press.
    void typeKeysym(KeySym sym)
    {
        KeyCode code = XKeysymToKeycode(d, sym);
        if (!code) {
            int low = 0, high = 0, per = 0;
            XDisplayKeycodes(d, &low, &high);
            KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
            for (int c = high; c >= low && !code; --c) {
                bool empty = true;
                for (int k = 0; k < per; ++k)
                    empty = empty && map[(c - low) * per + k] == NoSymbol;
                if (empty)
                    code = static_cast<KeyCode>(c);
            }
            XFree(map);
            ASSERT_NE(code, 0);
            XChangeKeyboardMapping(d, code, 1, &sym, 1);
            mapped.push_back(code);
        }
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
    }
    void TearDown() override
    {
        KeySym none = NoSymbol;
        for (KeyCode code : mapped)
            XChangeKeyboardMapping(d, code, 1, &none, 1);
        if (d)
            XSync(d, False);
    }
    bool dialogGone()
    {
        return until([&] { return findDialog(host()) == 0; });
    }
    std::vector<std::string> presetFiles() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The component's current preset, from its saved state.
    std::pair<int64_t, std::string> currentPreset()
    {
        std::vector<uint8_t> state;
        EXPECT_TRUE(opened->plugin->saveState(state));
        const auto dictionary = desktop::state::decode(state.data(), state.size());
        if (!dictionary)
            return {0, ""};
        return {dictionary->integer("CorvaneDevezPresetNumber").value_or(0),
                dictionary->string("CorvaneDevezPresetName").value_or("")};
    }

    testsupport::TempDataHome home;
    std::unique_ptr<Opened> opened;
    Display* d = nullptr;
    std::string folder;
    std::vector<KeyCode> mapped;
};

// [SECTION] dialogs

TEST_F(PresetDialogs, TypedNameSavesOnReturnAndLoadsAsHostEdits)
{
    const int emptyMenu = openMenu();
    host().key(XK_Escape);
    ASSERT_TRUE(until([&] { return topPopup(host()) == 0; }));

    const Window dialog = openSaveDialog(0);
    ASSERT_NE(dialog, 0u);
    // Centred over the editor.
    int ex = 0, ey = 0, dx = 0, dy = 0;
    Window child = 0;
    XTranslateCoordinates(d, opened->child, DefaultRootWindow(d), 0, 0, &ex, &ey, &child);
    XWindowAttributes a{};
    XGetWindowAttributes(d, dialog, &a);
    XTranslateCoordinates(d, dialog, DefaultRootWindow(d), 0, 0, &dx, &dy, &child);
    EXPECT_NEAR(dx + a.width / 2, ex + 554 / 2, 1);
    EXPECT_NEAR(dy + a.height / 2, ey + 323 / 2, 1);

    // The editor behind it takes no clicks.
    host().click(opened->child, px(70), px(200));
    editor().loop.runFor(100);
    EXPECT_TRUE(edits(*opened->plugin).empty());
    EXPECT_NE(findDialog(host()), 0u);

    typeAscii(host(), "drums 2 ");
    typeKeysym(XK_eacute);
    typeKeysym(0x1004E2D);  // U+4E2D
    typeKeysym(XK_eacute);
    host().key(XK_BackSpace);  // takes the whole two-byte character
    host().key(XK_Return);
    ASSERT_TRUE(dialogGone());
    editor().loop.runFor(50);
    const std::string name = "drums 2 \u00E9\u4E2D";
    EXPECT_EQ(presetFiles(), (std::vector<std::string>{name + ".zrpreset"}));
    EXPECT_EQ(currentPreset(), (std::pair<int64_t, std::string>{-1, name}));
    EXPECT_TRUE(edits(*opened->plugin).empty());  // saving sends nothing to the host

    // The menu has grown by the section; choosing the preset sends its values as host edits.
    EXPECT_GT(openMenu(), emptyMenu);
    chooseEntry(kFactoryPresets + 1);
    editor().loop.runFor(50);
    expectPresetTriples(edits(*opened->plugin));
    EXPECT_EQ(currentPreset(), (std::pair<int64_t, std::string>{-1, name}));
}

TEST_F(PresetDialogs, EscapeCloseButtonAndBlankNamesSaveNothing)
{
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (int way = 0; way < 3; ++way) {
        const Window dialog = openSaveDialog(0);
        ASSERT_NE(dialog, 0u);
        if (way == 0) {
            typeAscii(host(), "kick");
            host().key(XK_Escape);
        } else if (way == 1) {
            typeAscii(host(), "kick");
            XEvent e{};  // the window manager's close button
            e.xclient.type = ClientMessage;
            e.xclient.window = dialog;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(deleteWindow);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, dialog, False, NoEventMask, &e);
            XSync(d, False);
        } else {
            typeAscii(host(), "   ");
            host().key(XK_Return);
        }
        ASSERT_TRUE(dialogGone()) << way;
    }
    editor().loop.runFor(50);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(currentPreset().first, 0);
}

TEST_F(PresetDialogs, EditingKeysSelectAllAndPaste)
{
    ClipboardOwner clipboard("Kick/Snare\n");
    ASSERT_NE(openSaveDialog(0), 0u);
    typeAscii(host(), "abc");
    host().key(XK_a, {XK_Control_L});  // select all: typing replaces it
    typeAscii(host(), "xyz");
    host().key(XK_Left);
    host().key(XK_BackSpace);  // "xz"
    host().key(XK_End);
    host().key(XK_v, {XK_Control_L});
    ASSERT_TRUE(until([&] {
        clipboard.serve();
        return clipboard.served > 0;
    }));
    editor().loop.runFor(50);
    host().key(XK_Home);
    host().key(XK_Delete);
    host().key(XK_Delete);  // "Kick/Snare " (the line break became a space)
    host().key(XK_Return);
    ASSERT_TRUE(dialogGone());
    EXPECT_EQ(presetFiles(), (std::vector<std::string>{"Kick-Snare.zrpreset"}));
}

TEST_F(PresetDialogs, DeleteAsksAndRemovesOnlyOnDelete)
{
    const int emptyMenu = openMenu();
    host().key(XK_Escape);
    ASSERT_TRUE(until([&] { return topPopup(host()) == 0; }));
    fs::create_directories(folder);
    const std::string fixtures = std::string(std::getenv("CORVANE_SOURCE_DIR")) + "/tests/fixtures/presets/";
    for (const char* name : {"Tight Bass 10.zrpreset", "Warm Vocal.zrpreset"})
        fs::copy_file(fixtures + name, folder + "/" + name);

    // "Delete Preset" follows "Save Preset…"; its submenu lists the presets in order.
    auto askToDelete = [&](int userPresets, int position) {
        openMenu();
        std::vector<KeySym> then{XK_Right};
        then.insert(then.end(), static_cast<size_t>(position), XK_Down);
        chooseEntry(kFactoryPresets + userPresets + 2, then);
        return waitForDialog();
    };
    ASSERT_NE(askToDelete(2, 1), 0u);
    host().key(XK_Escape);
    ASSERT_TRUE(dialogGone());
    EXPECT_EQ(presetFiles().size(), 2u);

    ASSERT_NE(askToDelete(2, 1), 0u);  // "Warm Vocal"
    host().key(XK_Tab);                // to "Cancel"
    host().key(XK_space);
    ASSERT_TRUE(dialogGone());
    EXPECT_EQ(presetFiles().size(), 2u);

    ASSERT_NE(askToDelete(2, 1), 0u);
    host().key(XK_Return);  // "Delete" is the default button
    ASSERT_TRUE(dialogGone());
    EXPECT_EQ(presetFiles(), (std::vector<std::string>{"Tight Bass 10.zrpreset"}));

    ASSERT_NE(askToDelete(1, 0), 0u);
    host().key(XK_Return);
    ASSERT_TRUE(dialogGone());
    EXPECT_TRUE(presetFiles().empty());
    // Without user presets the menu is as it was before the files came.
    EXPECT_EQ(openMenu(), emptyMenu);
    host().key(XK_Escape);
}

TEST_F(PresetDialogs, ReturnOnAFocusedCancelSavesNothing)
{
    ASSERT_NE(openSaveDialog(0), 0u);
    typeAscii(host(), "kick");
    host().key(XK_Tab);  // from the field to "Cancel"
    host().key(XK_Return);
    ASSERT_TRUE(dialogGone());
    editor().loop.runFor(50);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(currentPreset().first, 0);
}

TEST_F(PresetDialogs, SavingOverAnExistingNameAsksFirst)
{
    fs::create_directories(folder);
    const std::string fixtures = std::string(std::getenv("CORVANE_SOURCE_DIR")) + "/tests/fixtures/presets/";
    const std::string kept = folder + "/warm vocal.zrpreset";
    fs::copy_file(fixtures + "Warm Vocal.zrpreset", kept);
    auto bytes = [&] {
        std::ifstream in(kept, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string old = bytes();
    const auto before = currentPreset();

    // Cancel by Escape, and by Return with the focus moved to "Cancel": the old file stays.
    // "Replace" is the question's default button.
    const struct {
        std::vector<KeySym> answer;
        bool replaced;
    } rows[] = {{{XK_Escape}, false}, {{XK_Tab, XK_Return}, false}, {{XK_Return}, true}};
    for (const auto& row : rows) {
        const Window dialog = openSaveDialog(1);
        ASSERT_NE(dialog, 0u);
        typeAscii(host(), "warm vocal");
        host().key(XK_Return);
        Window question = 0;
        ASSERT_TRUE(until([&] { return (question = waitForDialog()) != 0 && question != dialog; }));
        for (KeySym k : row.answer)
            host().key(k);
        ASSERT_TRUE(dialogGone());
        editor().loop.runFor(50);
        EXPECT_EQ(bytes() != old, row.replaced);
        EXPECT_EQ(presetFiles(), (std::vector<std::string>{"warm vocal.zrpreset"}));
        if (row.replaced)
            EXPECT_EQ(currentPreset(), (std::pair<int64_t, std::string>{-1, "warm vocal"}));
        else
            EXPECT_EQ(currentPreset(), before);
    }
}

TEST_F(PresetDialogs, FailedSaveShowsTheAlertAndChangesNothing)
{
    // A regular file where the preset folder's parent should be.
    fs::create_directories(home.path() + "/Audio/Presets");
    std::ofstream(home.path() + "/Audio/Presets/Corvane Dezuv") << "in the way";
    const auto before = currentPreset();
    const Window dialog = openSaveDialog(0);
    ASSERT_NE(dialog, 0u);
    typeAscii(host(), "kick");
    host().key(XK_Return);
    // The alert replaces the dialog.
    Window alert = 0;
    ASSERT_TRUE(until([&] { return (alert = waitForDialog()) != 0 && alert != dialog; }));
    EXPECT_EQ(currentPreset(), before);
    host().key(XK_Return);
    ASSERT_TRUE(dialogGone());
    EXPECT_TRUE(fs::is_regular_file(home.path() + "/Audio/Presets/Corvane Dezuv"));
    EXPECT_EQ(currentPreset(), before);
}

TEST_F(PresetDialogs, ClosingTheEditorOrTerminatingCancelsTheDialog)
{
    ASSERT_NE(openSaveDialog(0), 0u);
    typeAscii(host(), "gone");
    editor().close();
    EXPECT_TRUE(dialogGone());

    // Reopened, then the component goes while the dialog is up.
    ASSERT_EQ(editor().attach(), sb::kResultOk);
    opened->child = editor().child();
    ASSERT_NE(opened->child, 0u);
    editor().loop.runFor(100);
    ASSERT_NE(openSaveDialog(0), 0u);
    typeAscii(host(), "gone");
    opened->plugin->terminate();
    EXPECT_TRUE(dialogGone());
    host().key(XK_Return);
    editor().loop.runFor(100);
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace corvane::viewtest
