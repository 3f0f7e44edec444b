/*
 * Turns a menu into a stack of rows and then draws and hit-tests against those stored rows. The
 * layout is measured first; painting and pointer lookup read the same tops and heights, so what is
 * drawn and what is hit agree. A layout therefore belongs to the menu it was made from and has to
 * be made again when entries change. No state is kept here between calls.
 */
#include "view/MenuPainter.h"

#include "view/PopupStyle.h"

#include <algorithm>
#include <cmath>

#include <nanovg.h>

namespace corvane::view {

namespace {

constexpr float kPad = 5.0f;         // above the first and below the last entry
constexpr float kItem = 22.0f;
constexpr float kItemTwoLines = 34.0f;
constexpr float kHeader = 22.0f;
constexpr float kSeparator = 9.0f;
constexpr float kCheckColumn = 22.0f;
constexpr float kArrowColumn = 28.0f;
constexpr float kTextSize = 13.0f;
constexpr float kSmallSize = 11.0f;
constexpr float kMinWidth = 140.0f;

using popup::kInk;
using popup::kInkOnAccent;
using popup::kRed;
using popup::palette;

float entryHeight(const MenuEntry& e)
{
    switch (e.kind) {
    case MenuEntry::Kind::separator: return kSeparator;
    case MenuEntry::Kind::header: return kHeader;
    case MenuEntry::Kind::item: return e.subtitle.empty() ? kItem : kItemTwoLines;
    }
    return kItem;
}

float textWidth(NVGcontext* vg, const std::string& text, float size, const char* face)
{
    return popup::textAdvance(vg, face, size, text.c_str(), text.c_str() + text.size());
}

// y is the middle of the text line, not its baseline. A face that is not loaded draws nothing.
void text(NVGcontext* vg, const std::string& s, float x, float y, float size, const char* face, NVGcolor color)
{
    if (s.empty() || nvgFindFont(vg, face) < 0)
        return;
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgFillColor(vg, color);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgText(vg, x, y, s.c_str(), nullptr);
}

}  // namespace

MenuLayout layoutMenu(NVGcontext* vg, const Menu& menu)
{
    // Measured outside any frame: the last frame's transform and text settings would scale
    // the widths.
    if (vg) {
        nvgSave(vg);
        nvgReset(vg);
    }
    MenuLayout layout;
    float y = kPad;
    float widest = 0;
    // Rows are stacked without gaps. A header, a one-line item and a separator get the tops 5, 27
    // and 49, and the menu is 49 + 9 + 5 = 63 high.
    for (const MenuEntry& e : menu) {
        layout.tops.push_back(y);
        const float h = entryHeight(e);
        layout.heights.push_back(h);
        y += h;
        if (e.kind == MenuEntry::Kind::item) {
            widest = std::max(widest, textWidth(vg, e.title, kTextSize, "sans"));
            widest = std::max(widest, textWidth(vg, e.subtitle, kSmallSize, "sans"));
        } else if (e.kind == MenuEntry::Kind::header) {
            widest = std::max(widest, textWidth(vg, e.title, kSmallSize, "sans-bold"));
        }
    }
    layout.height = y + kPad;
    // Both side columns are reserved even when nothing is checked or has a submenu. A widest text
    // of 100.3 gives 101 + 22 + 28 = 151; one of 60 gives 110 and is raised to the minimum of 140.
    layout.width = std::max(kMinWidth, std::ceil(widest) + kCheckColumn + kArrowColumn);
    if (vg)
        nvgRestore(vg);
    return layout;
}

// Rows are half-open, so a shared edge belongs to the lower one. Headers, separators and disabled
// entries are returned too; a caller that wants to choose the entry has to test selectable()
// itself. The padding above and below gives -1.
int menuEntryAt(const MenuLayout& layout, float x, float y)
{
    if (x < 0 || x >= layout.width)
        return -1;
    for (size_t i = 0; i < layout.tops.size(); ++i)
        if (y >= layout.tops[i] && y < layout.tops[i] + layout.heights[i])
            return static_cast<int>(i);
    return -1;
}

void paintMenu(NVGcontext* vg, const Menu& menu, const MenuLayout& layout, int highlighted)
{
    const auto& p = palette();
    const NVGcolor fill = p.backgroundTop.opaque(), border = p.grid.opaque(), accent = p.accent.opaque();
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, layout.width, layout.height);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    nvgBeginPath(vg);
    // Inset by half the stroke width, so the one-point border lies wholly inside the window
    // instead of being cut in half.
    nvgRect(vg, 0.5f, 0.5f, layout.width - 1, layout.height - 1);
    nvgStrokeColor(vg, border);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    for (size_t i = 0; i < menu.size() && i < layout.tops.size(); ++i) {
        const MenuEntry& e = menu[i];
        const float top = layout.tops[i], h = layout.heights[i];
        if (e.kind == MenuEntry::Kind::separator) {
            nvgBeginPath(vg);
            nvgRect(vg, 8, top + h * 0.5f - 0.5f, layout.width - 16, 1);
            nvgFillColor(vg, border);
            nvgFill(vg);
            continue;
        }
        if (e.kind == MenuEntry::Kind::header) {
            text(vg, e.title, 10, top + h * 0.5f + 1, kSmallSize, "sans-bold", nvgTransRGBA(accent, 200));
            continue;
        }
        // A disabled entry is not lit even when highlighted, and -1 matches no row.
        const bool lit = static_cast<int>(i) == highlighted && e.enabled;
        if (lit) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 4, top + 1, layout.width - 8, h - 2, 4);
            nvgFillColor(vg, accent);
            nvgFill(vg);
        }
        // Lit wins over destructive, because red would be drawn on the accent fill; disabled
        // replaces either with faded ink.
        NVGcolor ink = lit ? kInkOnAccent : (e.destructive ? kRed : kInk);
        if (!e.enabled)
            ink = nvgTransRGBA(kInk, 90);
        // The middle of the title. In a 34-point row with a subtitle it sits at 12 and the
        // subtitle at 25.
        const float line = e.subtitle.empty() ? top + h * 0.5f : top + 12;
        if (e.checked) {
            // The tick spans x = 7 to 16, inside the 22-point column left of the title.
            nvgBeginPath(vg);
            nvgMoveTo(vg, 7, line);
            nvgLineTo(vg, 10.5f, line + 3.5f);
            nvgLineTo(vg, 16, line - 4);
            nvgStrokeColor(vg, ink);
            nvgStrokeWidth(vg, 1.8f);
            nvgLineCap(vg, NVG_ROUND);
            nvgLineJoin(vg, NVG_ROUND);
            nvgStroke(vg);
        }
        text(vg, e.title, kCheckColumn, line, kTextSize, "sans", ink);
        if (!e.subtitle.empty())
            text(vg, e.subtitle, kCheckColumn, top + 25, kSmallSize, "sans", nvgTransRGBA(ink, 150));
        if (e.hasSubmenu) {
            // The arrow is centred on the whole row, not on the title line, and stays within the
            // column reserved at the right.
            const float ax = layout.width - 13, ay = top + h * 0.5f;
            nvgBeginPath(vg);
            nvgMoveTo(vg, ax - 2.5f, ay - 4);
            nvgLineTo(vg, ax + 1.5f, ay);
            nvgLineTo(vg, ax - 2.5f, ay + 4);
            nvgStrokeColor(vg, ink);
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
        }
    }
}

}  // namespace corvane::view
