/*
 * Loads the panel's two faces into a NanoVG context under fixed names and chains one shared system
 * font behind them for missing glyphs. NanoVG's own name table is the only record of what is
 * loaded, so repeated calls on a context reuse the same ids.
 */
#include "view/fonts/PanelFonts.h"

#include "view/fonts/SystemFont.h"

#include <nanovg.h>

namespace corvane::view {

namespace {

constexpr char kFallbackName[] = "zr-system-fallback";

int loadOnce(NVGcontext* vg, const char* name, const char* postScriptName, fonts::Weight weight)
{
    const int existing = nvgFindFont(vg, name);
    if (existing >= 0)
        return existing;
    // A missing named face gives way to the system font of the given weight.
    fonts::SystemFacePtr face = fonts::faceNamed(postScriptName);
    if (!face)
        face = fonts::systemFont(weight);
    return loadFont(vg, name, face.get());
}

}  // namespace

int loadFont(NVGcontext* vg, const char* name, const fonts::SystemFace* face)
{
    if (!vg || !name || !face)
        return -1;
    const int id = fonts::loadFace(vg, name, *face);
    if (id < 0)
        return id;
    int fallback = nvgFindFont(vg, kFallbackName);
    if (fallback < 0) {
        if (const fonts::SystemFacePtr system = fonts::systemFont(fonts::Weight::Regular))
            fallback = fonts::loadFace(vg, kFallbackName, *system);
    }
    // A font must not become its own fallback. Without any fallback the face is still usable.
    if (fallback >= 0 && fallback != id)
        nvgAddFallbackFontId(vg, id, fallback);
    return id;
}

PanelFonts loadPanelFonts(NVGcontext* vg)
{
    PanelFonts fonts;
    if (!vg)
        return fonts;
    fonts.sans = loadOnce(vg, "sans", "AvenirNext-Regular", fonts::Weight::Regular);
    fonts.sansBold = loadOnce(vg, "sans-bold", "AvenirNext-DemiBold", fonts::Weight::Semibold);
    // Looked up last because loading a face registers the fallback; -1 if none was loaded.
    fonts.fallback = nvgFindFont(vg, kFallbackName);
    return fonts;
}

}  // namespace corvane::view
