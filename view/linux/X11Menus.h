// Pop-up menus as override-redirect windows of our own, drawn with NanoVG: a stack of
// levels (the menu and its open submenus), a pointer and keyboard grab while open, keyboard
// navigation, and a click outside that closes everything without a choice. [UI thread]
#pragma once

#include "view/Menu.h"
#include "view/MenuPainter.h"

#include <X11/Xlib.h>

#include <vector>

namespace corvane::view::x11 {

class X11Platform;

class X11Menus {
public:
    explicit X11Menus(X11Platform& platform) : platform_(platform) {}
    ~X11Menus();

    // Root pixel coordinates. The entry at positioningItem (-1: the menu's top) has its top
    // left corner at (x, y); the menu is then moved as needed to lie on the screen.
    void open(Menu menu, int x, int y, int positioningItem);
    void closeAll();
    bool isOpen() const { return !levels_.empty(); }
    // Takes the events of the menu windows, and every pointer and key event while a menu is
    // open. Running a chosen action is the last thing it does.
    bool handle(const XEvent& event);

private:
    struct Level {
        Menu menu;
        MenuLayout layout;
        Window window = 0;
        int x = 0, y = 0, width = 0, height = 0;  // root pixels
        int highlighted = -1;
        int openSubmenu = -1;  // the entry whose submenu is the next level
    };

    void openLevel(Menu menu, int x, int y, int positioningItem, const Level* parent);
    void closeFrom(size_t level);
    void paint(Level& level);
    void highlight(size_t level, int entry);
    void openSubmenuOf(size_t level, int entry, bool selectFirst);
    // The level under a root point, with the point in its points; -1 when outside all.
    int levelAt(int rootX, int rootY, float& x, float& y) const;
    void choose(size_t level, int entry);
    void key(const XKeyEvent& event);

    X11Platform& platform_;
    std::vector<Level> levels_;
    double openedAt_ = 0;
    bool grabbed_ = false;
    bool sawRelease_ = false;
};

}  // namespace corvane::view::x11
