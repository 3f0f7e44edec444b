/*
 * Builds pop-up menus as lists of entries, offers round values for a parameter and finds the next
 * entry for keyboard movement. addItems() turns the effect's item tree into entries, calling
 * itself for sections and submenus and passing each leaf's action through the caller's wrapper.
 * The functions keep no state: they work on the menu they are given or return new values.
 */
#include "view/Menu.h"

#include <cmath>

namespace corvane::view {

MenuEntry menuItem(std::string title, std::function<void()> action)
{
    MenuEntry entry;
    entry.title = std::move(title);
    entry.action = std::move(action);
    return entry;
}

MenuEntry menuSeparator()
{
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::separator;
    return entry;
}

void addHeader(Menu& menu, const std::string& title)
{
    if (!menu.empty())
        menu.push_back(menuSeparator());
    if (title.empty())
        return;
    MenuEntry header;
    header.kind = MenuEntry::Kind::header;
    header.title = title;
    header.enabled = false;
    menu.push_back(std::move(header));
}

namespace {

void trimSeparators(Menu& menu)
{
    while (!menu.empty() && menu.back().kind == MenuEntry::Kind::separator)
        menu.pop_back();
}

}  // namespace

void addItems(Menu& menu, const std::vector<desktop::Effect::MenuItem>& items, const ActionWrapper& wrap)
{
    for (const desktop::Effect::MenuItem& item : items) {
        if (item.section) {
            addHeader(menu, item.title);
            // Passes the same menu on, so a section's entries land inline, while a submenu below
            // gets a list of its own. The inner call has trimmed the tail before the separator is
            // added.
            addItems(menu, item.children, wrap);
            if (!menu.empty())
                menu.push_back(menuSeparator());
            continue;
        }
        MenuEntry entry;
        entry.title = item.title;
        if (item.children.empty()) {
            // Even without an action of its own: choosing it applies the effect's edits.
            entry.action = wrap(item.action);
        } else {
            entry.hasSubmenu = true;
            addItems(entry.submenu, item.children, wrap);
        }
        entry.checked = item.checked;
        entry.enabled = item.enabled;
        entry.destructive = item.destructive;
        menu.push_back(std::move(entry));
    }
    // Works on the whole menu, so separators the caller had left at the end go too when no item
    // follows them.
    trimSeparators(menu);
}

std::vector<float> menuCandidates(const desktop::ParamSpec& spec)
{
    std::vector<float> values;
    const double lo = spec.minValue, hi = spec.maxValue;
    if (spec.logScale && lo > 0.0) {
        values.push_back(spec.minValue);
        for (double e = std::pow(10.0, std::floor(std::log10(lo))); e <= hi; e *= 10.0) {
            for (double m : {1.0, 2.0, 5.0}) {
                const double v = m * e;
                // The ends are added on their own, so steps within 0.01 % of them are dropped as
                // duplicates. 20 to 20000 gives 20, 50, 100, 200, 500 and so on to 10000, then
                // 20000.
                if (v > lo * 1.0001 && v < hi * 0.9999)
                    values.push_back(static_cast<float>(v));
            }
        }
        values.push_back(spec.maxValue);
        return values;
    }
    const double s = (hi - lo) / 8.0;
    const double w = std::pow(10.0, std::floor(std::log10(std::max(s, 0.000000001))));
    double step = s;
    // Rounds an eighth of the range up to a round step. For 0 to 100, s is 12.5 and w is 10, so 2
    // * 10 is the first that fits and the values are 0, 20, 40, 60, 80, 100.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * w >= s) {
            step = m * w;
            break;
        }
    }
    if (!(step > 0.0))
        return values;  // an empty range offers nothing rather than looping
    const double start = std::ceil(lo / step) * step;
    for (int k = 0;; ++k) {
        const double v = start + k * step;  // not summed, so no drift at the top end
        // The millionth of a step of slack keeps a top value that rounding pushed just above hi.
        if (v > hi + 0.000001 * step)
            break;
        values.push_back(static_cast<float>(v));
    }
    return values;
}

std::string stringFor(const desktop::Effect& effect, const desktop::ParamSpec& spec, float value)
{
    std::string text = effect.valueString(spec, value);
    switch (spec.unit) {
    case 3: text += " %"; break;
    case 8: text += " Hz"; break;
    case 13: text += " dB"; break;
    case 24: text += " ms"; break;
    default: break;
    }
    return text;
}

int nextSelectable(const Menu& menu, int from, int direction)
{
    const int n = static_cast<int>(menu.size());
    if (n == 0)
        return -1;
    const int step = direction < 0 ? -1 : 1;
    // Without a current entry the search starts just outside the list, so its first step lands on
    // the first entry, or on the last when going up.
    const int start = from >= 0 ? from : (step > 0 ? -1 : n);
    for (int k = 1; k <= n; ++k) {
        // The second % n corrects C++'s negative remainder: from 0 going up with n = 4, -1 becomes
        // 3. As k runs to n, a sole selectable entry finds itself again.
        const int i = ((start + k * step) % n + n) % n;
        if (menu[static_cast<size_t>(i)].selectable())
            return i;
    }
    return -1;
}

}  // namespace corvane::view
