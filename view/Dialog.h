// A small modal dialog as data: a message, an informative text, an optional one-line text
// field and a row of buttons, with the keyboard focus and the result. The platform shows it in
// a window of its own, turns keys and clicks into the calls below, and closes the window once
// finished() is true. Layout and drawing are in DialogPainter. [UI thread]
#pragma once

#include "view/TextField.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::view {

struct DialogButton {
    std::string title;
    bool destructive = false;  // drawn in red
};

struct DialogSpec {
    std::string title;  // the window's title
    std::string message;
    std::string informative;
    bool hasField = false;
    std::string placeholder;
    std::string text;  // the field's text at the start, all of it selected
    // buttons[0] is the default one (Return in the field); Return on a focused button presses
    // that button; the last one answers Escape and the window's close button.
    std::vector<DialogButton> buttons;
};

struct DialogResult {
    int button = -1;   // the index of the chosen button
    std::string text;  // the field's text as it stood
};

class Dialog {
public:
    enum class Key { left, right, home, end, backspace, deleteForward, enter, escape, tab, backTab, space, selectAll };
    static constexpr int kFieldFocus = -1;

    explicit Dialog(DialogSpec spec);

    const DialogSpec& spec() const { return spec_; }
    TextField& field() { return field_; }
    const TextField& field() const { return field_; }
    // kFieldFocus or a button index. The field starts with the focus when there is one,
    // else the default button.
    int focus() const { return focus_; }
    bool fieldFocused() const { return spec_.hasField && focus_ == kFieldFocus; }

    // Both answer whether anything changed that needs drawing.
    bool key(Key key, bool shift = false);
    // Text from the keyboard, the input method or the clipboard; only the field takes it.
    bool type(std::string_view utf8);

    // Pointer on a button (-1: none) and the field.
    void pressButton(int button);
    void releaseButton(int button);  // chooses it when it is the one pressed
    int pressedButton() const { return pressed_; }
    void focusField();

    void choose(int button);
    void cancel() { choose(static_cast<int>(spec_.buttons.size()) - 1); }
    bool finished() const { return result_.button >= 0; }
    const DialogResult& result() const { return result_; }

    // The field's horizontal scroll in points, kept by the painter so the caret stays in view.
    float fieldScroll = 0;

private:
    // Tab order: the field, then the buttons as they stand left to right (the default one,
    // buttons[0], stands rightmost).
    std::vector<int> focusOrder() const;

    DialogSpec spec_;
    TextField field_;
    int focus_ = kFieldFocus;
    int pressed_ = -1;
    DialogResult result_;
};

}  // namespace corvane::view
