// One control a panel hands to the card dock for one frame, and the rectangle type both use.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::app::panels {

class PanelContext;

namespace ui {
struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    // Left and top edges are inside, right and bottom edges are not.
    bool contains(float px, float py) const { return x <= px && px < x + w && y <= py && py < y + h; }
};
}  // namespace ui

// Built by the panel every frame; the dock copies what it needs and keeps nothing of it.
struct DockItem {
    enum Kind : int32_t { kKnob = 0, kToggle = 1, kList = 2, kButton = 3 };  // others: button

    int32_t kind = kKnob;
    std::string id;         // unique within the frame; identifies the item across frames
    std::string label;      // caption under the control
    std::string valueText;  // a knob's value; the text inside a toggle, list or button
    int32_t groupKey = 0;   // consecutive items with one key form a group
    bool enabled = true;
    bool on = false;          // toggle state
    float position = 0;       // knob, normalised
    float defaultPosition = -1;  // knob, normalised; negative: no default
    std::vector<uint32_t> params;  // the dock opens and closes their gestures
    std::function<void(PanelContext&, float)> onChange;  // a knob's new position
    std::function<void(PanelContext&)> onPress;         // a toggle or button was tapped
    std::vector<std::string> choices;                   // list items
    int32_t selected = -1;
    std::function<void(PanelContext&, int)> onChoose;   // a list choice, through a menu anchor
    std::string title;  // the group's title; second choice for the page name
    std::string group;  // page name; first choice
};

}  // namespace corvane::app::panels
