/*
 * Buttons, drop-downs and meter bars are drawn here as NanoVG paths in the caller's current
 * transform. A button or drop-down lays down one rounded path, fills it if its state asks for
 * that, then strokes the same path. The drop-down's drawing and its width query share one layout
 * function, so they agree on size. Meter bars turn decibels into heights through one mapping, and
 * the tick functions repeat the bar's lamp and gap arithmetic so that ticks line up with levels.
 * Font, fill and stroke settings are left changed in the context, so callers set their own before
 * drawing.
 */
#include "panels/Widgets.h"

#include "effect/Basics.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float kOutlineWidth = 1.5f;
constexpr float kDisabledAlpha = 0.35f;

NVGcolor withAlpha(NVGcolor c, float a)
{
    c.a = a;
    return c;
}

// Multiplies the alpha, so a colour that is already translucent stays so in proportion; withAlpha
// replaces it outright.
NVGcolor scaledAlpha(NVGcolor c, float k)
{
    c.a *= k;
    return c;
}

// Rounds to a whole unit: a height of 22 gives 5.94, so 6.
float defaultRadius(float h)
{
    return std::floor(h * 0.27f + 0.5f);
}

// The font a widget writes with, -1 for none.
int widgetFont(const QVKUITheme& theme)
{
    return theme.labelFont >= 0 ? theme.labelFont : theme.font;
}

bool hasText(const char* label)
{
    return label && label[0];
}

// NanoVG centres a stroke on its path, so insetting by half the outline width keeps the outer edge
// inside the given box. The path is left current: fill and stroke it before another nvgBeginPath.
void outlinePath(NVGcontext* vg, float x, float y, float w, float h, float radius)
{
    const float inset = kOutlineWidth / 2;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x + inset, y + inset, w - kOutlineWidth, h - kOutlineWidth, radius);
}

// Unlit buttons and drop-downs are filled only while hovered or pressed.
void frameUnlit(NVGcontext* vg, const QVKUITheme& theme, QVKUIState state)
{
    if (state == QVK_UI_HOVER || state == QVK_UI_PRESSED) {
        nvgFillColor(vg, withAlpha(theme.ink, state == QVK_UI_HOVER ? 0.12f : 0.26f));
        nvgFill(vg);
    }
}

// Strokes whatever path is current, so it has to follow outlinePath; coming after the fill, it
// keeps the outline on top.
void strokeOutline(NVGcontext* vg, const QVKUITheme& theme, QVKUIState state)
{
    nvgStrokeColor(vg, scaledAlpha(theme.ink, state == QVK_UI_DISABLED ? kDisabledAlpha : 0.8f));
    nvgStrokeWidth(vg, kOutlineWidth);
    nvgStroke(vg);
}

struct DropdownMetrics {
    float fontSize;
    float padding;
    float arrow;
};

// A height of 30 gives size 15, padding 10 and arrow 9; from 38 up only the font grows.
DropdownMetrics dropdownMetrics(float h)
{
    const bool large = h >= 28;
    return {h >= 38 ? 17.0f : large ? 15.0f : 12.0f, large ? 10.0f : 8.0f, large ? 9.0f : 7.0f};
}

// NaN (from a scale whose ends are equal) reads as 0, the top.
using corvane::desktop::clamp01;

// Maps decibels linearly, maxDb at the top: on a 0 to -60 scale, -15 lands a quarter of the span
// down. Levels outside the scale stick to the nearer end.
float levelY(const QVKMeterStyle& s, float top, float span, float levelDb)
{
    return top + span * clamp01((s.maxDb - levelDb) / (s.maxDb - s.minDb));
}

// Shared by drawBar and qvk_meter_ticks; if they used different lamp heights, the ticks would
// slide off the levels they mark.
float lampHeight(float h)
{
    return h > 120 ? 5.0f : 4.0f;
}

void fillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor c)
{
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// Paints from back to front, so later marks cover earlier ones. With h 100 and lineWidth 1 the
// lamp takes 4 units, the gap 2, and the scale gets the remaining 94.
void drawBar(NVGcontext* vg, const QVKMeterStyle& s, const QVKMeterChannel& c, float x, float y,
             float w, float h, float lineWidth)
{
    const float lamp = lampHeight(h);
    fillRect(vg, x, y, w, lamp, c.clip ? s.over : s.clipOff);
    const float top = y + lamp + 2 * lineWidth;
    const float span = h - lamp - 2 * lineWidth;
    // Written as a negation so that a NaN span also stops here; a bar this short shows its clip
    // lamp alone.
    if (!(span > 2))
        return;
    fillRect(vg, x, top, w, span, s.background);
    // The peak goes down first at reduced alpha and the RMS fill covers its lower part, so the
    // stretch between RMS and peak stays dim.
    if (c.peakDb > s.minDb)
        qvk_meter_fill_zones(vg, &s, x, top, w, span, c.peakDb, 0.45f);
    if (c.rmsDb > s.minDb)
        qvk_meter_fill_zones(vg, &s, x, top, w, span, c.rmsDb, 1.0f);
    if (c.peakDb > s.minDb)
        fillRect(vg, x, levelY(s, top, span, c.peakDb), w, lineWidth, c.peakDb >= 0 ? s.over : s.edge);
    if (s.minDb < s.refDb && s.refDb < s.maxDb)
        fillRect(vg, x, levelY(s, top, span, s.refDb), w, lineWidth, s.refTick);
    // The hold line is two lines thick and centred on its level. At maxDb it reaches one lineWidth
    // above the scale, which the gap under the lamp absorbs.
    if (c.holdDb > s.minDb)
        fillRect(vg, x, levelY(s, top, span, c.holdDb) - lineWidth, w, 2 * lineWidth,
                 c.holdDb >= 0 ? s.over : s.holdColor);
    nvgBeginPath(vg);
    nvgRect(vg, x + lineWidth / 2, top + lineWidth / 2, w - lineWidth, span - lineWidth);
    nvgStrokeColor(vg, s.frame);
    nvgStrokeWidth(vg, lineWidth);
    nvgStroke(vg);
}

}  // namespace

void qvk_ui_button(NVGcontext* vg, const QVKUITheme& theme, float x, float y, float w, float h,
                   float radius, const char* label, QVKUIState state, int selected, int checked,
                   int enabled)
{
    if (!vg)
        return;
    // A zero enabled wins over any hover or pressed state passed in.
    if (!enabled)
        state = QVK_UI_DISABLED;
    const bool disabled = state == QVK_UI_DISABLED;
    // A disabled button that is on still reads on, dimmed: a setting in effect that is not
    // the user's to change here.
    const bool lit = selected || checked;

    outlinePath(vg, x, y, w, h, radius < 0 ? defaultRadius(h) : radius);
    if (lit) {
        const float alpha = disabled ? kDisabledAlpha : state == QVK_UI_PRESSED ? 0.85f : 1.0f;
        nvgFillColor(vg, scaledAlpha(theme.ink, alpha));
        nvgFill(vg);
    } else {
        frameUnlit(vg, theme, state);
    }
    // Filling does not consume the path, so this strokes the outline built above.
    strokeOutline(vg, theme, state);

    const int font = widgetFont(theme);
    // The frame is already drawn by now, so a missing label or font costs only the text.
    if (!hasText(label) || font < 0)
        return;
    const float size = h >= 38 ? 17.0f : h >= 28 ? 15.0f : h >= 22 ? 12.0f : 11.0f;
    // Text on a lit button keeps its full colour even when disabled; there the dimming comes from
    // the fill and outline.
    const NVGcolor ink = lit ? theme.inkOnLight : disabled ? scaledAlpha(theme.ink, kDisabledAlpha) : theme.ink;
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, 0);
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgFillColor(vg, ink);
    nvgText(vg, x + w / 2, y + h / 2 + 0.5f, label, nullptr);
}

namespace {

// Where a drop-down's label goes. A label too wide for maxWidth first gets tighter padding,
// then a smaller size (down to kSmallestLabel of the metric size), and only then is cut,
// at a character boundary, and ended with an ellipsis: the face is measured at run time and
// may be wider than the one the cell widths were made for.
struct DropdownLabel {
    float width = 0;     // of the whole drop-down
    float padding = 0;
    float fontSize = 0;
    // Narrower than width, so that text cannot run into the arrow.
    float clipWidth = 0;  // the label's scissor, from the drop-down's left edge
    std::string text;
};

constexpr float kSmallestLabel = 0.7f;
constexpr float kTightPadding = 4;
constexpr float kArrowGap = 3;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Needs the font face and letter spacing set beforehand, and leaves the context at the measured
// size. A null end measures up to the terminator.
float advanceOf(NVGcontext* vg, const char* begin, const char* end, float size)
{
    nvgFontSize(vg, size);
    return nvgTextBounds(vg, 0, 0, begin, end, nullptr);
}

// With a null context, no font or no label it still returns a frame wide enough for padding and
// arrow. At h 30, a label 50 wide needs 50 + 10 + 8 + 9 + 10 = 87 units.
DropdownLabel layoutDropdown(NVGcontext* vg, const QVKUITheme& theme, float maxWidth, float h, const char* label)
{
    const DropdownMetrics m = dropdownMetrics(h);
    const int font = widgetFont(theme);
    DropdownLabel out;
    out.padding = m.padding;
    out.fontSize = m.fontSize;
    const bool text = vg && hasText(label) && font >= 0;
    float textWidth = 0;
    if (text) {
        nvgFontFaceId(vg, font);
        nvgTextLetterSpacing(vg, 0);
        out.text = label;
        textWidth = advanceOf(vg, label, nullptr, m.fontSize);
    }
    out.width = std::ceil(textWidth) + m.padding + 8 + m.arrow + m.padding;
    // A label that fits keeps the normal metrics. A maxWidth that is not positive also leaves
    // here, before the fitting below works with it.
    if (!text || out.width <= maxWidth || !(maxWidth > 0)) {
        out.width = std::min(maxWidth, out.width);
        out.clipWidth = out.width - m.arrow - m.padding - 4;
        return out;
    }

    out.padding = std::min(m.padding, kTightPadding);
    // At maxWidth 60 and h 30 the room is 60 - 8 - 3 - 9 = 40. A label 50 wide at size 15 is then
    // tried at size 12, above the floor of 10.5.
    const float room = maxWidth - 2 * out.padding - kArrowGap - m.arrow;
    const float smallest = m.fontSize * kSmallestLabel;
    // Advances are whole device pixels per glyph, so a size in proportion may still be a
    // little too wide: a few smaller steps follow.
    float size = std::clamp(room > 0 ? m.fontSize * room / textWidth : 0.0f, smallest, m.fontSize);
    textWidth = advanceOf(vg, label, nullptr, size);
    for (int i = 0; i < 8 && textWidth > room && size > smallest; ++i) {
        size = std::max(smallest, size * 0.96f);
        textWidth = advanceOf(vg, label, nullptr, size);
    }
    out.fontSize = size;
    if (textWidth > room) {
        const std::string whole = out.text;
        const float ellipsis = advanceOf(vg, kEllipsis, nullptr, out.fontSize);
        size_t keep = 0;
        // Grows the prefix one character at a time and stops at the first that no longer fits
        // together with the ellipsis. If none fits, keep stays 0 and only the ellipsis is shown.
        for (size_t i = 1; i <= whole.size(); ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx, so a cut before one would split a
            // character; such positions are skipped.
            const bool boundary = i == whole.size() || (static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80;
            if (!boundary)
                continue;
            if (advanceOf(vg, whole.data(), whole.data() + i, out.fontSize) + ellipsis > room)
                break;
            keep = i;
        }
        // Drops spaces before the cut so that the ellipsis sits right against the last word.
        while (keep > 0 && whole[keep - 1] == ' ')
            --keep;
        out.text = whole.substr(0, keep) + kEllipsis;
        textWidth = advanceOf(vg, out.text.data(), out.text.data() + out.text.size(), out.fontSize);
    }
    // The min still matters after cutting, because the ellipsis alone can be wider than a very
    // small room.
    out.width = std::min(maxWidth, std::ceil(textWidth) + 2 * out.padding + kArrowGap + m.arrow);
    // A little slack past the text's advance for a glyph's overhang; never over the arrow.
    out.clipWidth = out.width - m.arrow - out.padding - kArrowGap / 2;
    return out;
}

}  // namespace

// Draws nothing, but measuring a label changes the context's font face, size and letter spacing.
float qvk_ui_dropdown_width(NVGcontext* vg, const QVKUITheme& theme, float maxWidth, float h,
                            const char* label)
{
    return layoutDropdown(vg, theme, maxWidth, h, label).width;
}

float qvk_ui_dropdown(NVGcontext* vg, const QVKUITheme& theme, float x, float y, float maxWidth,
                      float h, const char* label, QVKUIState state)
{
    if (!vg)
        return 0;
    const DropdownMetrics m = dropdownMetrics(h);
    // Comes before any drawing because the frame's width depends on the fitted label.
    const DropdownLabel l = layoutDropdown(vg, theme, maxWidth, h, label);
    const float width = l.width;

    outlinePath(vg, x, y, width, h, defaultRadius(h));
    frameUnlit(vg, theme, state);
    strokeOutline(vg, theme, state);

    const NVGcolor ink = state == QVK_UI_DISABLED ? scaledAlpha(theme.ink, kDisabledAlpha) : theme.ink;
    const int font = widgetFont(theme);
    if (!l.text.empty() && font >= 0) {
        // The save and restore confine the label's scissor; without them it would also clip the
        // arrow and whatever the caller draws next.
        nvgSave(vg);
        // Intersecting rather than replacing the scissor keeps any clip the caller has set.
        nvgIntersectScissor(vg, x, y, l.clipWidth, h);
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, l.fontSize);
        nvgTextLetterSpacing(vg, 0);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, ink);
        nvgText(vg, x + l.padding, y + h / 2 + 0.5f, l.text.data(), l.text.data() + l.text.size());
        nvgRestore(vg);
    }

    const float a = m.arrow;
    // Uses the layout's padding, not the metric one, so the arrow moves outward with the tightened
    // layout and leaves the label the room computed for it.
    const float cx = x + width - l.padding - a / 2;
    const float cy = y + h / 2;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - a / 2, cy - 0.22f * a);
    nvgLineTo(vg, cx, cy + 0.28f * a);
    nvgLineTo(vg, cx + a / 2, cy - 0.22f * a);
    nvgStrokeWidth(vg, 1.5f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeColor(vg, scaledAlpha(ink, 0.8f));
    nvgStroke(vg);
    return width;
}

void qvk_ui_meter_column(NVGcontext* vg, float x, float y, float w, float h,
                         const QVKMeterChannel* channels, int count, float maxDb, float minDb,
                         float lineWidth)
{
    if (!vg || !channels || count <= 0)
        return;
    // Takes the one-unit gaps out before dividing: four bars in 43 units are 10 wide and start 11
    // apart.
    const float cw = (w - float(count - 1)) / float(count);
    const QVKMeterStyle warm = qvk_ui_meter_column_style(maxDb, minDb, 0);
    const QVKMeterStyle cool = qvk_ui_meter_column_style(maxDb, minDb, 1);
    for (int i = 0; i < count; ++i)
        drawBar(vg, count == 4 && i == 3 ? cool : warm, channels[i], x + float(i) * (cw + 1), y, cw, h, lineWidth);
}

QVKMeterStyle qvk_ui_meter_column_style(float maxDb, float minDb, int cool)
{
    const NVGcolor red = nvgRGB(255, 42, 30);
    QVKMeterStyle s{};
    s.maxDb = maxDb;
    s.minDb = minDb;
    // The zone limits are fixed whatever the scale. Neighbouring zones share colours in pairs, so
    // the fill visibly changes at -3 alone.
    s.zone1Db = -12;
    s.zone2Db = -3;
    s.zone3Db = 0;
    s.refDb = -18;
    s.frame = nvgRGBAf(1, 1, 1, 0.1f);
    s.tick = nvgRGBAf(1, 1, 1, 0.28f);
    s.refTick = nvgRGBAf(1, 1, 1, 0.45f);
    s.over = red;
    s.background = s.clipOff = cool ? nvgRGB(10, 16, 42) : nvgRGB(52, 9, 9);
    s.zone0 = s.zone1 = cool ? nvgRGB(47, 124, 246) : nvgRGB(255, 132, 0);
    s.zone2 = s.zone3 = red;
    s.edge = s.holdColor = cool ? nvgRGB(184, 212, 255) : nvgRGB(251, 200, 149);
    return s;
}

// Fills upward zone by zone, cutting the last at the level. For -6 on a -60 to 0 column scale it
// fills -60 to -12, then -12 to -6, and stops. minDb must lie below zone1Db, since an empty first
// zone ends the fill.
void qvk_meter_fill_zones(NVGcontext* vg, const QVKMeterStyle* style, float x, float y, float w,
                          float h, float levelDb, float alpha)
{
    if (!vg || !style)
        return;
    const QVKMeterStyle& s = *style;
    const float lower[4] = {s.minDb, s.zone1Db, s.zone2Db, s.zone3Db};
    const float upper[4] = {s.zone1Db, s.zone2Db, s.zone3Db, s.maxDb};
    const NVGcolor colors[4] = {s.zone0, s.zone1, s.zone2, s.zone3};
    const NVGcolor edge = scaledAlpha(s.edge, alpha);
    for (int z = 0; z < 4; ++z) {
        const float top = std::min(levelDb, upper[z]);
        if (!(top > lower[z]))
            return;  // a zone the level does not reach ends the fill
        const float yTop = levelY(s, y, h, top);
        const float yBottom = levelY(s, y, h, lower[z]);
        const NVGcolor zone = scaledAlpha(colors[z], alpha);
        nvgBeginPath(vg);
        nvgRect(vg, x, yTop, w, yBottom - yTop);
        // The gradient runs sideways, from the edge colour at the left to the zone colour within 3
        // units, or within the bar's width if that is less.
        nvgFillPaint(vg, nvgLinearGradient(vg, x, yTop, x + std::min(w, 3.0f), yTop, edge, zone));
        nvgFill(vg);
    }
}

// Walks the table from 0 dB downward, so a small max keeps the highest levels. A scale from 0 to
// -40 keeps seven of the nine.
int qvk_meter_ticks(const QVKMeterStyle* style, float y, float h, float lineWidth, float* levels,
                    float* positions, int max)
{
    if (!style)
        return 0;
    // The same lamp and gap arithmetic as drawBar; change both together. y, h and lineWidth must
    // be the ones the bar was drawn with.
    const float lamp = lampHeight(h);
    const float top = y + lamp + 2 * lineWidth;
    const float span = h - lamp - 2 * lineWidth;
    int kept = 0;
    for (float level : qvk_meter_ticks::ticks) {
        if (kept >= max)
            break;
        if (!(level >= style->minDb && level <= style->maxDb))
            continue;
        if (levels)
            levels[kept] = level;
        if (positions)
            positions[kept] = levelY(*style, top, span, level);
        // Counts a level even when both output arrays are null, so the function can be used just
        // to count.
        ++kept;
    }
    return kept;
}

void qvk_meter_draw_ticks(NVGcontext* vg, const QVKMeterStyle* style, float x, float y, float h,
                          float tickLength, float lineWidth)
{
    if (!vg || !style)
        return;
    // Sized to the whole table, and the same count is passed as the limit, so the writes cannot
    // run past the end.
    float levels[qvk_meter_ticks::count];
    float positions[qvk_meter_ticks::count];
    const int n = qvk_meter_ticks(style, y, h, lineWidth, levels, positions, qvk_meter_ticks::count);
    // A rectangle needs a positive width, so a negative length moves the start instead: x 50 with
    // length -4 covers 46 to 50. The exact comparison picks the bright tick only when refDb equals
    // a table level.
    for (int i = 0; i < n; ++i)
        fillRect(vg, tickLength < 0 ? x + tickLength : x, positions[i] - lineWidth / 2, std::fabs(tickLength),
                 lineWidth, levels[i] == style->refDb ? style->refTick : style->tick);
}
