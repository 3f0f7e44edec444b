// Lays out and draws a pop-up menu with NanoVG in the panel's fonts and palette. All lengths
// are view points; the caller begins the NanoVG frame at the window's pixel ratio.
#pragma once

#include "view/Menu.h"

#include <vector>

struct NVGcontext;

namespace corvane::view {

struct MenuLayout {
    float width = 0;
    float height = 0;
    std::vector<float> tops;    // per entry
    std::vector<float> heights; // per entry
};

MenuLayout layoutMenu(NVGcontext* vg, const Menu& menu);
// The entry under a point of the menu window, or -1.
int menuEntryAt(const MenuLayout& layout, float x, float y);
void paintMenu(NVGcontext* vg, const Menu& menu, const MenuLayout& layout, int highlighted);

}  // namespace corvane::view
