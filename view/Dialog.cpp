/*
 * Holds a modal dialog's state while keys, typed text and button clicks change the field, the
 * focus or the pressed button. Enter, Space, Escape and a click on a button end in choose(), which
 * stores the button index and the field's text. From then on finished() is true, and key(), type()
 * and choose() change nothing more, so the first answer stands.
 */
#include "view/Dialog.h"

#include <algorithm>

namespace corvane::view {

Dialog::Dialog(DialogSpec spec) : spec_(std::move(spec))
{
    // With at least one button, Enter's index 0 and cancel()'s last index both name a real button;
    // with the single "OK", Escape answers 0 too.
    if (spec_.buttons.empty())
        spec_.buttons.push_back({"OK", false});
    if (!spec_.hasField)
        focus_ = 0;
    else if (!spec_.text.empty()) {
        field_.insert(spec_.text);
        field_.selectAll();  // typing replaces it
    }
}

std::vector<int> Dialog::focusOrder() const
{
    std::vector<int> order;
    if (spec_.hasField)
        order.push_back(kFieldFocus);
    // Counts down because buttons[0] stands rightmost: a field and three buttons give -1, 2, 1, 0.
    for (int i = static_cast<int>(spec_.buttons.size()) - 1; i >= 0; --i)
        order.push_back(i);
    return order;
}

bool Dialog::key(Key key, bool shift)
{
    if (finished())
        return false;
    using Motion = TextField::Motion;
    const bool editing = fieldFocused();
    switch (key) {
    case Key::enter:
        // As on Linux desktops: the focused button; from the field, the default one.
        choose(editing || focus_ < 0 ? 0 : focus_);
        return true;
    case Key::escape: cancel(); return true;
    case Key::tab:
    case Key::backTab: {
        const std::vector<int> order = focusOrder();
        const auto at = std::find(order.begin(), order.end(), focus_);
        const long i = at == order.end() ? 0 : at - order.begin();
        const long n = static_cast<long>(order.size());
        // Stepping back adds n - 1 instead of subtracting 1, so the modulo never meets a negative
        // number: from 0 with n = 3, (0 + 2) % 3 = 2.
        const long step = (key == Key::backTab || shift) ? n - 1 : 1;
        focus_ = order[static_cast<size_t>((i + step) % n)];
        return true;
    }
    case Key::space:
        if (editing)
            return type(" ");
        choose(focus_);
        return true;
    default:
        break;
    }
    if (!editing)
        return false;
    switch (key) {
    case Key::left: field_.move(Motion::left, shift); break;
    case Key::right: field_.move(Motion::right, shift); break;
    case Key::home: field_.move(Motion::home, shift); break;
    case Key::end: field_.move(Motion::end, shift); break;
    case Key::backspace: field_.backspace(); break;
    case Key::deleteForward: field_.deleteForward(); break;
    case Key::selectAll: field_.selectAll(); break;
    default: return false;
    }
    return true;
}

bool Dialog::type(std::string_view utf8)
{
    if (finished() || !fieldFocused() || utf8.empty())
        return false;
    field_.insert(utf8);
    return true;
}

void Dialog::pressButton(int button)
{
    pressed_ = button >= 0 && button < static_cast<int>(spec_.buttons.size()) ? button : -1;
}

void Dialog::releaseButton(int button)
{
    const int pressed = pressed_;
    // Cleared whatever the outcome, so a press released elsewhere cannot choose a button on a
    // later release.
    pressed_ = -1;
    if (pressed >= 0 && pressed == button)
        choose(button);
}

void Dialog::focusField()
{
    if (spec_.hasField)
        focus_ = kFieldFocus;
}

void Dialog::choose(int button)
{
    if (finished() || button < 0 || button >= static_cast<int>(spec_.buttons.size()))
        return;
    result_.button = button;
    result_.text = field_.text();
}

}  // namespace corvane::view
