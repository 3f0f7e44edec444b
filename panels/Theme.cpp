/*
 * Supplies the panels' colours, fonts, text and background drawing, and aligns coordinates to
 * device pixels. One fixed palette feeds both the toolkit theme record and the default background.
 * The text helpers set their own font state on each call. The pixel grid copies the transform when
 * it is built, so build it after the transform is in place and again when that changes.
 */
#include "panels/Theme.h"

#include <cmath>

namespace corvane::app::panels {

namespace corvanetheme {

// Every name gives the same palette. It is a function-local static, so the reference stays valid
// until the program exits.
const Palette& paletteFor(std::string_view)
{
    static const Palette corvane{
        .backgroundTop = {24, 33, 56},
        .backgroundBottom = {8, 12, 22},
        .well = {4, 7, 14},
        .grid = {42, 58, 92},
        .rule = {28, 39, 66},
        .accent = {212, 178, 118},
        .blue = {76, 136, 172},
        .green = {118, 178, 158},
        .rose = {196, 82, 112},
        .contrast = 1.0f,
        .dim = 0.5f,
        .optionalA = {-1, 0, 0},
        .surface = {-1, 0, 0},
        .spare = {0, 0, 0},
        .valueOverride = {-1, 0, 0},
    };
    return corvane;
}

const Palette* currentPalette()
{
    static const Palette* const current = &paletteFor("corvane");
    return current;
}

}  // namespace corvanetheme

namespace kit {

QVKUITheme theme(NVGcontext* vg)
{
    const corvanetheme::Palette& p = *corvanetheme::currentPalette();
    // NanoVG answers -1 for a font it does not know, the same value used here without a context. A
    // missing bold face falls back to the regular one below.
    const int sans = vg ? nvgFindFont(vg, "sans") : -1;
    const int bold = vg ? nvgFindFont(vg, "sans-bold") : -1;
    // An unset surface becomes fully transparent, so it adds no colour where it is blended.
    const NVGcolor surface = p.surface.isSet() ? p.surface.opaque() : nvgRGBA(0, 0, 0, 0);
    return QVKUITheme{
        .background = p.backgroundTop.opaque(),
        .backgroundLow = p.backgroundBottom.opaque(),
        .well = p.well.opaque(),
        .accent = p.accent.opaque(),
        .ink = nvgRGB(255, 255, 255),
        .inkOnLight = nvgRGB(20, 20, 22),
        .surface = surface,
        .surfaceAlt = surface,
        .valueInk = p.valueOverride.isSet() ? p.valueOverride.opaque() : p.accent.opaque(),
        .font = sans,
        .labelFont = sans,
        .boldFont = bold >= 0 ? bold : sans,
        .style = 1,
    };
}

}  // namespace kit

namespace theme {

void text(NVGcontext* vg, const std::string& text, float x, float y, float size, bool bold,
          const NVGcolor& color, int align, float letterSpacing)
{
    if (text.empty() || !vg)
        return;
    nvgFontFace(vg, bold ? "sans-bold" : "sans");
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, letterSpacing);
    nvgTextAlign(vg, align);
    nvgFillColor(vg, color);
    nvgText(vg, x, y, text.data(), text.data() + text.size());
    // Letter spacing is NanoVG state that would carry over into later text, so it goes back to 0.
    // Face, size, alignment and colour stay as set here.
    nvgTextLetterSpacing(vg, 0);
}

// Uses the same face, size and spacing as text(), so the width matches what that draws.
float measure(NVGcontext* vg, const std::string& text, float size, bool bold, float letterSpacing)
{
    if (text.empty() || !vg)
        return 0;
    nvgFontFace(vg, bold ? "sans-bold" : "sans");
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, letterSpacing);
    // The returned advance does not depend on the current alignment, so none is set.
    const float advance = nvgTextBounds(vg, 0, 0, text.data(), text.data() + text.size(), nullptr);
    nvgTextLetterSpacing(vg, 0);
    return advance;
}

void background(NVGcontext* vg, float width, float height, const NVGcolor& top, const NVGcolor& bottom)
{
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, width, height);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, height, top, bottom));
    nvgFill(vg);
}

void background(NVGcontext* vg, float width, float height)
{
    const auto* palette = corvanetheme::currentPalette();
    background(vg, width, height, palette->backgroundTop.opaque(), palette->backgroundBottom.opaque());
}

}  // namespace theme

// Takes only scale and translation from the transform, so the grid does not hold under rotation or
// skew. With ratio 2, scale 1.5 and translation 10, a unit is 3 pixels and the offset is 20.
PixelGrid::PixelGrid(NVGcontext* vg, float ratio)
{
    float xf[6] = {1, 0, 0, 1, 0, 0};
    if (vg)
        nvgCurrentTransform(vg, xf);
    const float r = ratio > 0 && std::isfinite(ratio) ? ratio : 2.0f;
    framePixelRatio = r;
    xPixelsPerUnit = r * xf[0];
    yPixelsPerUnit = r * xf[3];
    xPixelOffset = r * xf[4];
    yPixelOffset = r * xf[5];
}

float PixelGrid::linePixels(float lineWidth) const
{
    // Uses the frame ratio and ignores the current transform. At ratio 2, a width of 1.2 gives 2
    // pixels, and 0.2 rounds to 0 and is raised to 1.
    const float n = std::round(lineWidth * framePixelRatio);
    return n >= 1 ? n : 1.0f;  // NaN too
}

float PixelGrid::snap(float v, float lineWidth, float s, float o)
{
    // Counts the line's pixels with the axis scale s, unlike linePixels, and has no minimum of
    // one.
    return snapPixels(v, std::round(lineWidth * s), s, o);
}

float PixelGrid::snapPixels(float v, float n, float s, float o)
{
    // A zero, negative or non-finite scale cannot be inverted, so the coordinate comes back
    // unchanged.
    if (!(s > 0) || !std::isfinite(s))
        return v;
    // Snaps in device pixels and converts back. With s = 2 and o = 0, v = 10.2 lands at 20.4: a
    // one-pixel line moves to 20.5 and returns 10.25, a two-pixel line moves to 20 and returns 10.
    float p = v * s + o;
    // fmod keeps the sign of n, so fabs lets negative odd counts match. n must be a whole number,
    // since a fraction would fall into the even case.
    if (std::fabs(std::fmod(n, 2.0f)) == 1.0f)
        p = std::floor(p) + 0.5f;  // odd pixel count: centred in a pixel
    else
        p = std::round(p);         // even: centred on a pixel edge
    return (p - o) / s;
}

}  // namespace corvane::app::panels
