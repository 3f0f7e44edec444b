// The dialogs' portable half: the text field's editing model, the dialog's keys, focus and
// result, and where the layout puts the field and the buttons.
#include "view/Dialog.h"
#include "view/DialogPainter.h"
#include "view/TextField.h"

#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::viewtest {
namespace {

using view::Dialog;
using view::TextField;
using Motion = TextField::Motion;
using testsupport::PrintTo;

// One step of editing: text to insert, or a motion or command.
struct Step {
    // The three shift kinds run the same motions as their plain namesakes but extend the
    // selection. Only insert reads text and only click reads offset.
    enum Kind { insert, left, right, home, end, shiftLeft, shiftRight, shiftHome, backspace, del, selectAll, click };
    Kind kind;
    // The default lets a row write {Step::left} alone. A click row has to pass an empty text first
    // to reach offset, as in {Step::click, "", 2}.
    std::string text = {};
    size_t offset = 0;  // click
};

// One table row: the steps run in order on an empty field, then the state expected after the last
// one. Caret and anchor are byte offsets into the UTF-8 text, not character counts: stepping left
// from the end of "aé中" (6 bytes) gives 3.
struct EditRow {
    const char* name;
    std::vector<Step> steps;
    std::string text;
    size_t caret;
    // The selection's fixed end. It equals caret when nothing is selected; after "abc", left and
    // shift-home the caret is 0 while the anchor stays at 2.
    size_t anchor;
};

class TextFieldEditing : public ::testing::TestWithParam<EditRow> {};

// Only the final state is compared, so a row that must pin down an intermediate state has to end
// there.
TEST_P(TextFieldEditing, StepsGiveTextCaretAndSelection)
{
    TextField field;
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
        case Step::insert: field.insert(s.text); break;
        case Step::left: field.move(Motion::left); break;
        case Step::right: field.move(Motion::right); break;
        case Step::home: field.move(Motion::home); break;
        case Step::end: field.move(Motion::end); break;
        // The true argument moves the caret and leaves the anchor behind, which is what makes a
        // selection. Without it both ends move together.
        case Step::shiftLeft: field.move(Motion::left, true); break;
        case Step::shiftRight: field.move(Motion::right, true); break;
        case Step::shiftHome: field.move(Motion::home, true); break;
        // With a selection, backspace and delete both remove just the selected text; without one
        // they take the whole character before or after the caret, however many bytes it has.
        case Step::backspace: field.backspace(); break;
        case Step::del: field.deleteForward(); break;
        case Step::selectAll: field.selectAll(); break;
        // The offset may fall inside a character or past the text. In "a中b" offset 2 lies within
        // the three bytes of 中 and snaps back to 1; offset 99 in "ab" stops at 2.
        case Step::click: field.setCaret(s.offset); break;
        }
    }
    EXPECT_EQ(field.text(), GetParam().text);
    EXPECT_EQ(field.caret(), GetParam().caret);
    EXPECT_EQ(field.anchor(), GetParam().anchor);
}

// "é" is 2 bytes, "中" 3, "😀" 4.
const EditRow kEditRows[] = {
    {"insert", {{Step::insert, "ab"}, {Step::insert, "c"}}, "abc", 3, 3},
    {"insert at the caret", {{Step::insert, "ac"}, {Step::left}, {Step::insert, "b"}}, "abc", 2, 2},
    {"left over multibyte", {{Step::insert, "a\u00E9\u4E2D"}, {Step::left}}, "a\u00E9\u4E2D", 3, 3},
    {"left twice then right", {{Step::insert, "a\u00E9\u4E2D"}, {Step::left}, {Step::left}, {Step::right}},
     "a\u00E9\u4E2D", 3, 3},
    {"left and right stop at the ends", {{Step::insert, "\u00E9"}, {Step::right}, {Step::home}, {Step::left}},
     "\u00E9", 0, 0},
    {"home and end", {{Step::insert, "\u4E2Dx"}, {Step::home}, {Step::insert, "<"}, {Step::end}, {Step::insert, ">"}},
     "<\u4E2Dx>", 6, 6},
    {"backspace removes a whole character", {{Step::insert, "a\u4E2D"}, {Step::backspace}}, "a", 1, 1},
    {"backspace on four bytes", {{Step::insert, "\U0001F600b"}, {Step::left}, {Step::backspace}}, "b", 0, 0},
    {"backspace at the start", {{Step::insert, "a"}, {Step::home}, {Step::backspace}}, "a", 0, 0},
    {"delete removes a whole character", {{Step::insert, "\u00E9a"}, {Step::home}, {Step::del}}, "a", 0, 0},
    {"delete at the end", {{Step::insert, "a"}, {Step::del}}, "a", 1, 1},
    {"select all then type replaces", {{Step::insert, "old"}, {Step::selectAll}, {Step::insert, "n\u00E9w"}},
     "n\u00E9w", 4, 4},
    {"select all then backspace", {{Step::insert, "old"}, {Step::selectAll}, {Step::backspace}}, "", 0, 0},
    {"select all then left collapses", {{Step::insert, "abc"}, {Step::selectAll}, {Step::left}}, "abc", 0, 0},
    {"select all then right collapses", {{Step::insert, "abc"}, {Step::selectAll}, {Step::right}}, "abc", 3, 3},
    {"shift extends, typing replaces",
     {{Step::insert, "ab\u4E2D"}, {Step::shiftLeft}, {Step::shiftLeft}, {Step::insert, "X"}}, "aX", 2, 2},
    {"shift home selects to the start", {{Step::insert, "abc"}, {Step::left}, {Step::shiftHome}}, "abc", 0, 2},
    {"delete takes the selection", {{Step::insert, "abc"}, {Step::home}, {Step::shiftRight}, {Step::del}}, "bc", 0, 0},
    {"paste of lines becomes one line", {{Step::insert, "a\r\nb\nc\td"}}, "a b c d", 7, 7},
    {"control characters dropped", {{Step::insert, "a\x01\x1B\x7F" "b\u0085c"}}, "abc", 3, 3},
    {"malformed UTF-8 dropped",
     {{Step::insert, "a\xC3(b\xE4\xB8\xF0\x9F\x98\x80\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80z"}}, "a(b\U0001F600z", 8, 8},
    {"click inside a character snaps to its start", {{Step::insert, "a\u4E2Db"}, {Step::click, "", 2}}, "a\u4E2Db", 1, 1},
    {"click past the end", {{Step::insert, "ab"}, {Step::click, "", 99}}, "ab", 2, 2},
};

// Each row runs as a test of its own, so a new line in the table needs no other change.
INSTANTIATE_TEST_SUITE_P(Rows, TextFieldEditing, ::testing::ValuesIn(kEditRows),
                         testsupport::RowNamed{});

// Button indices in results, focus and layout follow the order of this list: 0 is Save, the
// default, and 1 is Cancel.
view::DialogSpec saveSpec()
{
    view::DialogSpec spec;
    spec.message = "Save Preset";
    spec.hasField = true;
    spec.buttons = {{"Save", false}, {"Cancel", false}};
    return spec;
}

// The variant without a field, so focus has to start on a button and the layout has no field to
// place.
view::DialogSpec deleteSpec()
{
    view::DialogSpec spec;
    spec.message = "Delete?";
    spec.buttons = {{"Delete", true}, {"Cancel", false}};
    return spec;
}

TEST(DialogKeys, ReturnEscapeSpaceAndTabOrder)
{
    using Key = Dialog::Key;
    {
        Dialog d(saveSpec());
        EXPECT_TRUE(d.fieldFocused());
        d.type("Kick");
        d.key(Key::space);  // a space in the field
        d.type("2");
        // Return while the field has focus presses the default button, index 0.
        d.key(Key::enter);
        ASSERT_TRUE(d.finished());
        EXPECT_EQ(d.result().button, 0);
        EXPECT_EQ(d.result().text, "Kick 2");
        // On an open dialog Escape would answer 1, so a result still at 0 shows that the key was
        // ignored.
        d.key(Key::escape);  // a finished dialog keeps its answer
        EXPECT_EQ(d.result().button, 0);
    }
    {
        Dialog d(saveSpec());
        d.type("x");
        // Escape picks Cancel even though the field has focus and text has been typed.
        d.key(Key::escape);
        EXPECT_EQ(d.result().button, 1);
    }
    {
        // Tab: the field, then the buttons left to right (Cancel, then the default Save).
        Dialog d(saveSpec());
        std::vector<int> focus;
        for (int i = 0; i < 3; ++i) {
            d.key(Key::tab);
            focus.push_back(d.focus());
        }
        // The third Tab wrapped round to the field, so one step back lands on Save, index 0, which
        // the next two checks start from.
        d.key(Key::backTab);
        focus.push_back(d.focus());
        EXPECT_EQ(focus, (std::vector<int>{1, 0, Dialog::kFieldFocus, 0}));
        EXPECT_FALSE(d.type("ignored"));  // only the field takes text
        d.key(Key::tab, true);            // Shift+Tab
        EXPECT_EQ(d.focus(), 1);
        // In the field Space types a space; on a button it presses that button. The empty text
        // below confirms that the refused "ignored" left nothing behind.
        d.key(Key::space);
        EXPECT_EQ(d.result().button, 1);
        EXPECT_EQ(d.result().text, "");
    }
    {
        Dialog d(deleteSpec());
        EXPECT_EQ(d.focus(), 0);  // no field: the default button
        d.key(Key::tab);
        EXPECT_EQ(d.focus(), 1);
        d.key(Key::enter);  // Return presses the focused Cancel, not the default Delete
        EXPECT_EQ(d.result().button, 1);
    }
}

// Return goes by focus, not always to the default. Three Tabs lead back to the field, so the last
// row expects the default again.
TEST(DialogKeys, ReturnPressesTheFocusedButton)
{
    using Key = Dialog::Key;
    const struct {
        const char* name;
        int tabs;  // from the field: Cancel, then Save, then the field again
        int button;
    } rows[] = {{"in the field: the default", 0, 0}, {"on Cancel", 1, 1}, {"on Save", 2, 0}, {"round again", 3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog d(saveSpec());
        d.type("Kick");
        for (int i = 0; i < row.tabs; ++i)
            d.key(Key::tab);
        d.key(Key::enter);
        ASSERT_TRUE(d.finished());
        EXPECT_EQ(d.result().button, row.button);
        // The typed text comes back whichever button was pressed, so a caller must look at the
        // button before using it.
        EXPECT_EQ(d.result().text, "Kick");
    }
}

// A choice needs press and release on the same button; a release elsewhere leaves the dialog open.
TEST(DialogPointer, ReleaseOnThePressedButtonChooses)
{
    Dialog d(deleteSpec());
    d.pressButton(1);
    d.releaseButton(0);  // dragged off onto another button
    EXPECT_FALSE(d.finished());
    // -1 is what dialogButtonAt gives for a point on no button. Press and release match here, yet
    // equal indices alone must not finish the dialog.
    d.pressButton(-1);
    d.releaseButton(-1);
    EXPECT_FALSE(d.finished());
    d.pressButton(1);
    d.releaseButton(1);
    EXPECT_EQ(d.result().button, 1);
}

TEST(DialogLayout, FieldAndButtonsInPlace)
{
    // Apart from the field's size, the checks compare positions with each other, so spacing can
    // change without breaking them.
    const view::DialogLayout save = view::layoutDialog(nullptr, saveSpec());
    EXPECT_FLOAT_EQ(save.field.w, 240);
    EXPECT_FLOAT_EQ(save.field.h, 24);
    ASSERT_EQ(save.buttons.size(), 2u);
    // The default button stands rightmost, the row below the field, all inside the window.
    EXPECT_GT(save.buttons[0].x, save.buttons[1].x + save.buttons[1].w);
    EXPECT_GT(save.buttons[0].y, save.field.y + save.field.h);
    EXPECT_LE(save.buttons[0].x + save.buttons[0].w, save.width);
    EXPECT_LE(save.buttons[0].y + save.buttons[0].h, save.height);
    const view::Rect& cancel = save.buttons[1];
    // Hit testing answers with the index in the spec's list, not the place on screen: Cancel
    // stands to the left but is still 1.
    EXPECT_EQ(view::dialogButtonAt(save, cancel.x + 1, cancel.y + 1), 1);
    EXPECT_EQ(view::dialogButtonAt(save, save.field.x + 5, save.field.y + 5), -1);

    const view::DialogLayout remove = view::layoutDialog(nullptr, deleteSpec());
    // A spec without a field yields an empty rectangle, and the window gets shorter.
    EXPECT_TRUE(remove.field.empty());
    EXPECT_LT(remove.height, save.height);
}

}  // namespace
}  // namespace corvane::viewtest
