/*
 * Shows a pop-up menu and its open submenus as a stack of windows, and turns pointer and key
 * events into a highlight, a submenu or a chosen action. levels_ holds the stack with the root
 * menu first, and a level's openSubmenu names the entry whose submenu is the next level. openLevel
 * lays out, places, maps and paints a new level; closeFrom takes levels off again from the deepest
 * one up. handle has to see events before the editor does, because the grabs direct pointer and
 * keys here while a level is open.
 */
#include "view/linux/X11Menus.h"

#include "view/linux/X11Platform.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace corvane::view::x11 {

namespace {

double seconds()
{
    // The monotonic clock does not jump when the system time is set, so the difference from
    // openedAt_ stays meaningful.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The release of the press that opened a menu comes this soon; it chooses nothing.
constexpr double kOpeningClick = 0.35;

}  // namespace

X11Menus::~X11Menus()
{
    closeAll();
}

// At most one menu stack exists at a time: an open one is closed first, which also gives back its
// grabs before new ones are taken. An empty menu therefore only closes the old one.
void X11Menus::open(Menu menu, int x, int y, int positioningItem)
{
    closeAll();
    if (menu.empty())
        return;
    openLevel(std::move(menu), x, y, positioningItem, nullptr);
    if (levels_.empty())
        return;
    Display* d = platform_.display();
    const Window w = levels_[0].window;
    // owner_events: pointer events over our own menu windows stay theirs.
    grabbed_ = XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                            GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    openedAt_ = seconds();
    sawRelease_ = false;
}

void X11Menus::openLevel(Menu menu, int x, int y, int positioningItem, const Level* parent)
{
    NVGcontext* vg = platform_.measuringContext();
    Level level;
    level.menu = std::move(menu);
    level.layout = layoutMenu(vg, level.menu);
    const double r = platform_.pixelRatio();
    level.width = std::max(1, static_cast<int>(std::ceil(level.layout.width * r)));
    level.height = std::max(1, static_cast<int>(std::ceil(level.layout.height * r)));
    // Shifts the menu up so that the given entry, not the menu's top, lands on y. An entry 40
    // points down at ratio 1.5 moves the menu up by 60 pixels.
    if (positioningItem >= 0 && static_cast<size_t>(positioningItem) < level.layout.tops.size())
        y -= static_cast<int>(std::lround(level.layout.tops[static_cast<size_t>(positioningItem)] * r));
    const int sw = platform_.screenWidth(), sh = platform_.screenHeight();
    if (parent && x + level.width > sw)
        x = parent->x - level.width + 2;  // a submenu that does not fit on the right opens on the left
    // The inner max keeps the upper bound from going below 0 when the menu is larger than the
    // screen; std::clamp needs its bounds in order. On a 1920 pixel wide screen a 300 pixel menu
    // asked for at 1800 lands at 1620.
    level.x = std::clamp(x, 0, std::max(0, sw - level.width));
    level.y = std::clamp(y, 0, std::max(0, sh - level.height));
    if (positioningItem >= 0)
        level.highlighted = positioningItem;
    level.window = platform_.createPopupWindow(level.x, level.y, level.width, level.height);
    XMapRaised(platform_.display(), level.window);
    // The grab needs the window viewable; override-redirect maps at once.
    XSync(platform_.display(), False);
    // The push may move the other levels in memory, so parent must not be used from here on, and
    // the painting goes through the stored level.
    levels_.push_back(std::move(level));
    paint(levels_.back());
}

void X11Menus::closeFrom(size_t level)
{
    while (levels_.size() > level) {
        XDestroyWindow(platform_.display(), levels_.back().window);
        levels_.pop_back();
    }
    // The level that stays on top has lost its submenu. Without this reset openSubmenuOf would
    // take the entry as still open and refuse to open it again.
    if (level > 0 && level <= levels_.size())
        levels_[level - 1].openSubmenu = -1;
}

void X11Menus::closeAll()
{
    if (levels_.empty())
        return;
    closeFrom(0);
    Display* d = platform_.display();
    if (grabbed_)
        XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    grabbed_ = false;
    // Sends the ungrab now, since the action that choose runs next may take long without touching
    // this connection.
    XFlush(d);
}

void X11Menus::paint(Level& level)
{
    platform_.paintWindow(level.window, level.width, level.height,
                          [&](NVGcontext* vg) { paintMenu(vg, level.menu, level.layout, level.highlighted); });
}

void X11Menus::highlight(size_t level, int entry)
{
    Level& l = levels_[level];
    if (l.highlighted == entry)
        return;
    l.highlighted = entry;
    paint(l);
}

// Replaces whatever is open above the level with the entry's submenu. selectFirst is set for keys
// and clicks, so that arrow keys have a starting point; hovering leaves the submenu without a
// highlight.
void X11Menus::openSubmenuOf(size_t level, int entry, bool selectFirst)
{
    if (levels_[level].openSubmenu == entry)
        return;
    closeFrom(level + 1);
    const MenuEntry& e = levels_[level].menu[static_cast<size_t>(entry)];
    if (!e.hasSubmenu || !e.enabled || e.submenu.empty())
        return;
    const Level& parent = levels_[level];
    const double r = platform_.pixelRatio();
    const int x = parent.x + parent.width - 2;
    // The submenu starts 5 points above its entry's top and, through the 2 pixels taken from x,
    // overlaps the parent's edge.
    const int y = parent.y + static_cast<int>(std::lround((parent.layout.tops[static_cast<size_t>(entry)] - 5) * r));
    levels_[level].openSubmenu = entry;
    Menu submenu = e.submenu;  // copied: the parent level's vector may move
    openLevel(std::move(submenu), x, y, -1, &levels_[level]);
    if (selectFirst)
        highlight(levels_.size() - 1, nextSelectable(levels_.back().menu, -1, 1));
}

int X11Menus::levelAt(int rootX, int rootY, float& x, float& y) const
{
    const double r = platform_.pixelRatio();
    // Searches from the deepest submenu down, because it lies on top where levels overlap.
    for (int i = static_cast<int>(levels_.size()) - 1; i >= 0; --i) {
        const Level& l = levels_[static_cast<size_t>(i)];
        if (rootX >= l.x && rootX < l.x + l.width && rootY >= l.y && rootY < l.y + l.height) {
            x = static_cast<float>((rootX - l.x) / r);
            y = static_cast<float>((rootY - l.y) / r);
            return i;
        }
    }
    return -1;
}

void X11Menus::choose(size_t level, int entry)
{
    const MenuEntry& e = levels_[level].menu[static_cast<size_t>(entry)];
    if (!e.selectable())
        return;
    if (e.hasSubmenu) {
        openSubmenuOf(level, entry, true);
        return;
    }
    // The action is copied out, as closeAll destroys the level that e refers to. The menu and its
    // grabs are gone before the action runs.
    const auto action = e.action;
    closeAll();
    if (action)
        action();  // may end with the view, this object and the platform gone
}

void X11Menus::key(const XKeyEvent& event)
{
    XKeyEvent copy = event;
    // Index 0 gives the keysym without modifiers, so Shift or Ctrl held down makes no difference
    // to navigation.
    const KeySym sym = XLookupKeysym(&copy, 0);
    // Needs at least one level, which handle has checked. Keys act on the deepest open level only.
    const size_t top = levels_.size() - 1;
    Level& l = levels_[top];
    switch (sym) {
    case XK_Down:
    case XK_Up: {
        const int next = nextSelectable(l.menu, l.highlighted, sym == XK_Down ? 1 : -1);
        if (next >= 0)
            highlight(top, next);
        break;
    }
    case XK_Right:
        if (l.highlighted >= 0 && l.menu[static_cast<size_t>(l.highlighted)].hasSubmenu)
            openSubmenuOf(top, l.highlighted, true);
        break;
    case XK_Left:
        if (top > 0)
            closeFrom(top);
        break;
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
        if (l.highlighted >= 0)
            choose(top, l.highlighted);
        break;
    case XK_Escape:
        closeAll();
        break;
    default:
        break;
    }
}

bool X11Menus::handle(const XEvent& event)
{
    if (levels_.empty())
        return false;
    switch (event.type) {
    case Expose:
        for (Level& l : levels_)
            if (l.window == event.xexpose.window) {
                if (event.xexpose.count == 0)
                    paint(l);
                return true;
            }
        return false;
    case MotionNotify: {
        float x = 0, y = 0;
        const int level = levelAt(event.xmotion.x_root, event.xmotion.y_root, x, y);
        if (level < 0)
            return true;
        const size_t li = static_cast<size_t>(level);
        const int entry = menuEntryAt(levels_[li].layout, x, y);
        const bool usable = entry >= 0 && levels_[li].menu[static_cast<size_t>(entry)].selectable();
        // An entry that cannot be chosen clears the highlight but leaves open submenus alone; only
        // a usable entry replaces or closes them below.
        highlight(li, usable ? entry : -1);
        if (usable && levels_[li].menu[static_cast<size_t>(entry)].hasSubmenu)
            openSubmenuOf(li, entry, false);
        else if (li + 1 < levels_.size() && usable)
            closeFrom(li + 1);
        return true;
    }
    case ButtonPress: {
        float x = 0, y = 0;
        if (levelAt(event.xbutton.x_root, event.xbutton.y_root, x, y) < 0)
            closeAll();  // outside every menu: no choice
        return true;
    }
    case ButtonRelease: {
        // Only the first release can be the opening one. Coming 0.1 s after opening it is
        // swallowed; coming after 0.5 s it ends a press, drag and release, and chooses the entry
        // under the pointer.
        const bool opening = !sawRelease_ && seconds() - openedAt_ < kOpeningClick;
        sawRelease_ = true;
        if (opening)
            return true;
        float x = 0, y = 0;
        const int level = levelAt(event.xbutton.x_root, event.xbutton.y_root, x, y);
        if (level < 0)
            return true;
        const int entry = menuEntryAt(levels_[static_cast<size_t>(level)].layout, x, y);
        if (entry >= 0)
            choose(static_cast<size_t>(level), entry);
        return true;
    }
    case KeyPress:
        key(event.xkey);
        return true;
    case KeyRelease:
    case EnterNotify:
    case LeaveNotify:
        return true;
    default:
        return false;
    }
}

}  // namespace corvane::view::x11
