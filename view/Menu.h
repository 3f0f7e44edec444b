// Pop-up menus as data: what the view builds (anchor lists, the effect's context menu, the
// preset menu) and the platform shows. Entries hold their actions; the view wraps every
// action so that edits the effect queued are applied and a frame is requested after it.
#pragma once

#include "effect/Effect.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane::view {

struct MenuEntry {
    enum class Kind { item, header, separator };
    Kind kind = Kind::item;
    std::string title;
    std::string subtitle;  // a dimmer second line
    bool checked = false;
    bool enabled = true;
    bool destructive = false;
    bool hasSubmenu = false;
    std::vector<MenuEntry> submenu;
    std::function<void()> action;

    bool selectable() const { return kind == Kind::item && enabled; }
};

using Menu = std::vector<MenuEntry>;
using ActionWrapper = std::function<std::function<void()>(std::function<void()>)>;

MenuEntry menuItem(std::string title, std::function<void()> action);
MenuEntry menuSeparator();
// A separator first when the menu has entries; then a header unless the title is empty.
void addHeader(Menu& menu, const std::string& title);
// The effect's own entries: sections become a header, their entries inline, and a
// separator; entries with children become submenus. Never ends with a separator.
void addItems(Menu& menu, const std::vector<desktop::Effect::MenuItem>& items, const ActionWrapper& wrap);

// The values a parameter's menu offers when it has no list: round steps of a linear range,
// or 1-2-5 decades of a logarithmic one, with both ends.
std::vector<float> menuCandidates(const desktop::ParamSpec& spec);
// The value text with its unit.
std::string stringFor(const desktop::Effect& effect, const desktop::ParamSpec& spec, float value);

// The index of the next selectable entry from `from` in direction +1 or -1, wrapping; -1
// when there is none. from = -1 with direction +1 gives the first.
int nextSelectable(const Menu& menu, int from, int direction);

}  // namespace corvane::view
