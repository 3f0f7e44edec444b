// The panel's two NanoVG fonts, "sans" and "sans-bold", with the system font as fallback for
// the characters they lack. One call for every NanoVG context that draws panel text: the
// editor window, its menus and dialogs, and headless drawing. Main thread.
#pragma once

struct NVGcontext;

namespace corvane::view {

namespace fonts {
class SystemFace;
}

// NanoVG font ids; negative for a font that could not be loaded (its text is then missing).
struct PanelFonts {
    int sans = -1;
    int sansBold = -1;
    int fallback = -1;  // "zr-system-fallback"
};

// "sans" from "AvenirNext-Regular", else the system's sans-serif; "sans-bold" from
// "AvenirNext-DemiBold", else the system's sans-serif at semibold. A font the context
// already has is kept, so a second call adds nothing.
PanelFonts loadPanelFonts(NVGcontext* vg);

// Creates the NanoVG font `name` from `face` (null: none) and gives it the system font as
// fallback when that is another font. The font id, or a negative value.
int loadFont(NVGcontext* vg, const char* name, const fonts::SystemFace* face);

}  // namespace corvane::view
