// The palette, the widget theme built from it, the two text helpers and the pixel grid.
// Everything here runs on the drawing thread; the palette is immutable once built.
#pragma once

#include <nanovg.h>

#include <stdint.h>

#include <string>
#include <string_view>

// Built per frame by kit::theme; a plain value that holds no pointers. A colour whose alpha
// is 0 tells a widget to use its own default. Font fields are NanoVG handles, -1 missing.
typedef struct QVKUITheme {
    NVGcolor background;
    NVGcolor backgroundLow;
    NVGcolor well;
    NVGcolor accent;
    NVGcolor ink;
    NVGcolor inkOnLight;  // text on a white fill
    NVGcolor surface;
    NVGcolor surfaceAlt;
    NVGcolor valueInk;
    int font;
    int labelFont;
    int boldFont;
    int style;
} QVKUITheme;

namespace corvane::app::panels {

namespace corvanetheme {

// 0-255 per channel, always drawn opaque. An optional colour is "not set" when r < 0.
struct Color {
    int32_t r;
    int32_t g;
    int32_t b;

    bool isSet() const { return r >= 0; }
    NVGcolor opaque() const { return nvgRGB(uint8_t(r), uint8_t(g), uint8_t(b)); }
};

struct Palette {
    Color backgroundTop;
    Color backgroundBottom;
    Color well;
    Color grid;
    Color rule;
    Color accent;
    Color blue;
    Color green;
    Color rose;
    float contrast;
    float dim;
    Color optionalA;
    Color surface;
    int32_t spare[3];
    Color valueOverride;
};

// There is one palette, "corvane"; every name answers it.
const Palette& paletteFor(std::string_view name);
// Never null. Built on first use (thread-safe), read-only afterwards.
const Palette* currentPalette();

}  // namespace corvanetheme

namespace kit {
// Looks "sans" and "sans-bold" up in vg on every call; a null vg has no fonts.
QVKUITheme theme(NVGcontext* vg);
}  // namespace kit

namespace theme {
// One line in "sans" or "sans-bold"; an empty string changes nothing, not even the state.
void text(NVGcontext* vg, const std::string& text, float x, float y, float size, bool bold,
          const NVGcolor& color, int align, float letterSpacing);
// Advance width in current user units; 0 for an empty string.
float measure(NVGcontext* vg, const std::string& text, float size, bool bold, float letterSpacing);
// The panel's background over (0, 0)-(width, height), top to bottom: in the given colours,
// or in the palette's.
void background(NVGcontext* vg, float width, float height, const NVGcolor& top, const NVGcolor& bottom);
void background(NVGcontext* vg, float width, float height);
}  // namespace theme

// How the current transform maps user units to device pixels (rotation and shear ignored),
// and thin lines on that grid. A thin line is lineWidth frame units (view points) wide in
// whole device pixels, at least one, whatever the panel's own scale: a 1-unit line is one
// device row at ratio 1 and two at ratio 2 at every editor size.
struct PixelGrid {
    float xPixelsPerUnit = 0;
    float yPixelsPerUnit = 0;
    float xPixelOffset = 0;
    float yPixelOffset = 0;
    float framePixelRatio = 2;  // device pixels per unit of the untransformed frame

    PixelGrid() = default;
    // framePixelRatio: device pixels per unit of the untransformed NanoVG frame (not per panel
    // unit: the host's own scale is already in the transform); unusable values read as 2.
    PixelGrid(NVGcontext* vg, float framePixelRatio);

    // Moves v so that a line lineWidth units wide drawn there covers whole device pixels.
    static float snap(float v, float lineWidth, float pixelsPerUnit, float pixelOffset);
    // Moves v so that a line `pixels` device pixels wide drawn there covers whole pixels.
    static float snapPixels(float v, float pixels, float pixelsPerUnit, float pixelOffset);

    // Device pixels of a thin line.
    float linePixels(float lineWidth) const;
    // Where a thin line goes, and its stroke width in user units.
    float lineX(float x, float lineWidth) const { return snapPixels(x, linePixels(lineWidth), xPixelsPerUnit, xPixelOffset); }
    float lineY(float y, float lineWidth) const { return snapPixels(y, linePixels(lineWidth), yPixelsPerUnit, yPixelOffset); }
    float strokeX(float lineWidth) const { return xPixelsPerUnit > 0 ? linePixels(lineWidth) / xPixelsPerUnit : lineWidth; }
    float strokeY(float lineWidth) const { return yPixelsPerUnit > 0 ? linePixels(lineWidth) / yPixelsPerUnit : lineWidth; }
};

}  // namespace corvane::app::panels
