/*
 * Measures, paints and hit-tests a dialog around one DialogLayout. layoutDialog() turns the spec
 * into rectangles, paintDialog() draws into them, and dialogButtonAt() and dialogFieldOffsetAt()
 * look pointer positions up in them, so the layout has to come from the spec of the dialog being
 * shown. Painting also updates dialog.fieldScroll, which dialogFieldOffsetAt() reads, so a click
 * is mapped with the scroll left by the last paint.
 */
#include "view/DialogPainter.h"

#include "view/PopupStyle.h"

#include <algorithm>
#include <cmath>

#include <nanovg.h>

namespace corvane::view {

namespace {

constexpr float kMargin = 20.0f;
constexpr float kContentWidth = 240.0f;  // the field's width
constexpr float kFieldHeight = 24.0f;
constexpr float kFieldPad = 6.0f;        // text inset inside the field
constexpr float kButtonHeight = 24.0f;
constexpr float kButtonMinWidth = 72.0f;
constexpr float kButtonPad = 14.0f;
constexpr float kButtonGap = 8.0f;
constexpr float kMessageSize = 13.0f;
constexpr float kInformativeSize = 11.5f;
constexpr float kFieldTextSize = 13.0f;
// A multiple of the font size, used both for NanoVG's wrapping and for the estimate made without a
// font.
constexpr float kLineHeight = 1.3f;

using popup::hasFont;
using popup::kInk;
using popup::kInkOnAccent;
using popup::kRed;
using popup::palette;

// Resets the alignment to left and top on each call, so callers that centre text set
// nvgTextAlign() afterwards.
void setFont(NVGcontext* vg, const char* face, float size)
{
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgTextLineHeight(vg, kLineHeight);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
}

// The height of text wrapped to the content width.
float wrappedHeight(NVGcontext* vg, const std::string& text, const char* face, float size)
{
    if (text.empty())
        return 0;
    if (!hasFont(vg, face)) {  // no font: an estimate keeps the dialog usable
        // Takes each byte as 0.55 of the font size wide. At size 13 a line holds about 33.6 bytes,
        // so 50 bytes make 2 lines and 2 * 13 * 1.3 = 33.8 points.
        const float perLine = kContentWidth / (size * 0.55f);
        return std::ceil(static_cast<float>(text.size()) / perLine) * size * kLineHeight;
    }
    setFont(vg, face, size);
    float bounds[4] = {};
    nvgTextBoxBounds(vg, 0, 0, kContentWidth, text.c_str(), nullptr, bounds);
    // The bounds are left, top, right, bottom; rounding up keeps the rectangles below on whole
    // points.
    return std::ceil(bounds[3] - bounds[1]);
}

float advance(NVGcontext* vg, const char* face, float size, const char* start, const char* end)
{
    return popup::textAdvance(vg, face, size, start, end);
}

void box(NVGcontext* vg, const Rect& r, float radius, NVGcolor fill)
{
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
    nvgFillColor(vg, fill);
    nvgFill(vg);
}

void outline(NVGcontext* vg, const Rect& r, float radius, NVGcolor color, float width)
{
    nvgBeginPath(vg);
    // NanoVG centres a stroke on its path, so the half-point inset keeps a 1-point line inside r.
    // A 1.5-point line reaches 0.25 points outside.
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, radius);
    nvgStrokeColor(vg, color);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

void wrapped(NVGcontext* vg, const std::string& text, const Rect& r, const char* face, float size, NVGcolor color)
{
    if (text.empty() || !hasFont(vg, face))
        return;
    setFont(vg, face, size);
    nvgFillColor(vg, color);
    nvgTextBox(vg, r.x, r.y, r.w, text.c_str(), nullptr);
}

void paintField(NVGcontext* vg, Dialog& dialog, const Rect& r)
{
    const auto& p = palette();
    const bool focused = dialog.fieldFocused();
    box(vg, r, 4, p.well.opaque());
    outline(vg, r, 4, focused ? p.accent.opaque() : p.grid.opaque(), focused ? 1.5f : 1.0f);

    const TextField& field = dialog.field();
    const std::string& text = field.text();
    const char* s = text.c_str();
    const float inner = r.w - 2 * kFieldPad;
    // The caret is a byte offset, so its x is the advance of the text before it.
    const float caretX = advance(vg, "sans", kFieldTextSize, s, s + field.caret());
    const float total = advance(vg, "sans", kFieldTextSize, s, s + text.size());
    float& scroll = dialog.fieldScroll;
    // Scrolls just far enough to show the caret. The inner width is 240 - 12 = 228, so a caret at
    // 300 moves the scroll from 0 to 72; a caret then set at 50 lies left of the view and moves it
    // to 50.
    if (caretX - scroll > inner)
        scroll = caretX - inner;
    if (caretX - scroll < 0)
        scroll = caretX;
    // Pulls the scroll back once the text has become shorter. The extra point leaves room for a
    // caret at the very end: a total of 300 allows up to 73, and 227 or less allows only 0.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, total - inner + 1));

    nvgSave(vg);
    // Clips scrolled text to the field's inside; nvgRestore() below lifts the clip again.
    nvgIntersectScissor(vg, r.x + 2, r.y + 2, r.w - 4, r.h - 4);
    const float x0 = r.x + kFieldPad - scroll, mid = r.y + r.h * 0.5f;
    if (field.hasSelection()) {
        // The selection is filled before the text is drawn, so the glyphs stay on top of it.
        const float a = advance(vg, "sans", kFieldTextSize, s, s + field.selectionStart());
        const float b = advance(vg, "sans", kFieldTextSize, s, s + field.selectionEnd());
        box(vg, Rect{x0 + a, r.y + 4, b - a, r.h - 8}, 2, nvgTransRGBA(p.accent.opaque(), focused ? 110 : 50));
    }
    if (hasFont(vg, "sans")) {
        setFont(vg, "sans", kFieldTextSize);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        if (text.empty()) {
            nvgFillColor(vg, nvgTransRGBA(kInk, 90));
            nvgText(vg, r.x + kFieldPad, mid, dialog.spec().placeholder.c_str(), nullptr);
        } else {
            nvgFillColor(vg, kInk);
            nvgText(vg, x0, mid, s, s + text.size());
        }
    }
    if (focused) {
        nvgBeginPath(vg);
        nvgRect(vg, std::round(x0 + caretX) - 0.5f, r.y + 5, 1.5f, r.h - 10);
        nvgFillColor(vg, kInk);
        nvgFill(vg);
    }
    nvgRestore(vg);
}

void paintButton(NVGcontext* vg, const Dialog& dialog, int index, const Rect& r)
{
    const auto& p = palette();
    const DialogButton& b = dialog.spec().buttons[static_cast<size_t>(index)];
    const bool isDefault = index == 0;
    // The default button carries its meaning in the fill, red or accent. The others keep a neutral
    // fill, and a destructive one shows red in its title instead.
    NVGcolor fill = isDefault ? (b.destructive ? kRed : p.accent.opaque()) : p.rule.opaque();
    NVGcolor ink = isDefault ? (b.destructive ? kInk : kInkOnAccent) : (b.destructive ? kRed : kInk);
    if (dialog.pressedButton() == index)
        fill = nvgLerpRGBA(fill, nvgRGB(0, 0, 0), 0.25f);
    box(vg, r, 5, fill);
    if (!isDefault)
        outline(vg, r, 5, p.grid.opaque(), 1);
    if (!dialog.fieldFocused() && dialog.focus() == index)
        outline(vg, Rect{r.x - 2, r.y - 2, r.w + 4, r.h + 4}, 7, nvgTransRGBA(p.accent.opaque(), 200), 1.5f);
    if (hasFont(vg, "sans")) {
        setFont(vg, "sans", kFieldTextSize);
        nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, ink);
        nvgText(vg, r.x + r.w * 0.5f, r.y + r.h * 0.5f, b.title.c_str(), nullptr);
    }
}

}  // namespace

// Stacks the parts downwards through y. With a message 17 high, an informative text 15 high and a
// field, y runs 20, 43, 72, 112, and the height is 112 + 24 + 20 = 156. The width is fixed at 280.
DialogLayout layoutDialog(NVGcontext* vg, const DialogSpec& spec)
{
    // Measured outside any frame: the last frame's transform would scale the widths.
    if (vg) {
        nvgSave(vg);
        nvgReset(vg);
    }
    DialogLayout layout;
    layout.width = kContentWidth + 2 * kMargin;
    float y = kMargin;
    const float messageHeight = wrappedHeight(vg, spec.message, "sans-bold", kMessageSize);
    layout.message = Rect{kMargin, y, kContentWidth, messageHeight};
    // The gap of 6 is dropped with an empty message, while the 14 below the informative text is
    // added even when that is empty.
    y += messageHeight + (messageHeight > 0 ? 6 : 0);
    const float informativeHeight = wrappedHeight(vg, spec.informative, "sans", kInformativeSize);
    layout.informative = Rect{kMargin, y, kContentWidth, informativeHeight};
    y += informativeHeight + 14;
    if (spec.hasField) {
        layout.field = Rect{kMargin, y, kContentWidth, kFieldHeight};
        y += kFieldHeight + 16;
    }
    float right = layout.width - kMargin;
    for (const DialogButton& b : spec.buttons) {
        // A title 50 wide gives 50 + 28 = 78; one 30 wide gives 58 and is raised to the minimum of
        // 72.
        const float w = std::max(kButtonMinWidth, std::ceil(advance(vg, "sans", kFieldTextSize, b.title.c_str(),
                                                                    b.title.c_str() + b.title.size())) + 2 * kButtonPad);
        layout.buttons.push_back(Rect{right - w, y, w, kButtonHeight});
        // Places buttons from right to left: the first, 72 wide, spans 188 to 260, and the next
        // one ends at 180.
        right -= w + kButtonGap;
    }
    layout.height = y + kButtonHeight + kMargin;
    if (vg)
        nvgRestore(vg);
    return layout;
}

// The index matches the spec's button list, and -1 is what Dialog::pressButton() takes as no
// button.
int dialogButtonAt(const DialogLayout& layout, float x, float y)
{
    for (size_t i = 0; i < layout.buttons.size(); ++i)
        if (layout.buttons[i].contains(x, y))
            return static_cast<int>(i);
    return -1;
}

size_t dialogFieldOffsetAt(NVGcontext* vg, const Dialog& dialog, const DialogLayout& layout, float x)
{
    const std::string& text = dialog.field().text();
    if (text.empty() || !hasFont(vg, "sans"))
        return text.size();
    nvgSave(vg);
    nvgReset(vg);
    setFont(vg, "sans", kFieldTextSize);
    // One slot per byte is enough, since a character takes at least one byte; n is the count
    // really filled.
    std::vector<NVGglyphPosition> glyphs(text.size());
    const int n = nvgTextGlyphPositions(vg, 0, 0, text.c_str(), text.c_str() + text.size(), glyphs.data(),
                                        static_cast<int>(glyphs.size()));
    nvgRestore(vg);
    // Undoes the offset paintField() draws with: at field x 20 and scroll 72, a click at 126
    // becomes 126 - 26 + 72 = 172.
    const float local = x - (layout.field.x + kFieldPad) + dialog.fieldScroll;
    for (int i = 0; i < n; ++i) {
        const NVGglyphPosition& g = glyphs[static_cast<size_t>(i)];
        // The middle of a glyph decides the side. For one spanning 10 to 18, a click at 13 lands
        // before it and one at 15 goes on to the next glyph, or to the end of the text after the
        // last.
        if (local < (g.minx + g.maxx) * 0.5f)
            return static_cast<size_t>(g.str - text.c_str());
    }
    return text.size();
}

void paintDialog(NVGcontext* vg, Dialog& dialog, const DialogLayout& layout)
{
    const auto& p = palette();
    const Rect all{0, 0, layout.width, layout.height};
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, layout.width, layout.height);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, layout.height, p.backgroundTop.opaque(),
                                       p.backgroundBottom.opaque()));
    nvgFill(vg);
    outline(vg, all, 0, p.grid.opaque(), 1);

    wrapped(vg, dialog.spec().message, layout.message, "sans-bold", kMessageSize, kInk);
    wrapped(vg, dialog.spec().informative, layout.informative, "sans", kInformativeSize, nvgTransRGBA(kInk, 190));
    if (!layout.field.empty())
        paintField(vg, dialog, layout.field);
    // Bounded by both lists, because paintButton() uses the layout's index to read the spec's
    // buttons.
    for (size_t i = 0; i < layout.buttons.size() && i < dialog.spec().buttons.size(); ++i)
        paintButton(vg, dialog, static_cast<int>(i), layout.buttons[i]);
}

}  // namespace corvane::view
