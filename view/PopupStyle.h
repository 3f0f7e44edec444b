// What the editor's pop-up menus and dialogs share in their look: the panel's palette and
// the inks over it, and text measured in the panel's fonts, with an estimate when a font is
// missing so that a window still gets a usable size. All lengths are view points.
#pragma once

#include "panels/Theme.h"

#include <nanovg.h>

#include <cstddef>

namespace corvane::view::popup {

inline const app::panels::corvanetheme::Palette& palette()
{
    return *app::panels::corvanetheme::currentPalette();
}

inline const NVGcolor kInk = nvgRGB(255, 255, 255);
inline const NVGcolor kInkOnAccent = nvgRGB(20, 20, 22);
inline const NVGcolor kRed = nvgRGB(255, 69, 58);  // destructive titles and buttons

inline bool hasFont(NVGcontext* vg, const char* face)
{
    return vg && nvgFindFont(vg, face) >= 0;
}

// The advance of [start, end) in face at size; sets the face and size on vg.
inline float textAdvance(NVGcontext* vg, const char* face, float size, const char* start, const char* end)
{
    if (start == end)
        return 0;
    if (!hasFont(vg, face))
        return static_cast<float>(end - start) * size * 0.55f;
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    return nvgTextBounds(vg, 0, 0, start, end, nullptr);
}

}  // namespace corvane::view::popup
