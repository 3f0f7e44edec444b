/*
 * Registers two DejaVu faces in a NanoVG context and links them to a shared fallback, which has to
 * happen before text is measured or drawn with them.
 */
#include "view/EditorFonts.h"

#include <nanovg.h>

#include <string>

namespace corvane::view {

// Until the system font lookup is in, the faces come from Debian's fonts-dejavu-core.
void loadEditorFonts(NVGcontext* vg)
{
    if (!vg)
        return;
    static constexpr const char* kDir = "/usr/share/fonts/truetype/dejavu/";
    const std::string regular = std::string(kDir) + "DejaVuSans.ttf";
    const std::string bold = std::string(kDir) + "DejaVuSans-Bold.ttf";
    const int sans = nvgCreateFont(vg, "sans", regular.c_str());
    const int sansBold = nvgCreateFont(vg, "sans-bold", bold.c_str());
    // Reuses a fallback the context already has; nvgFindFont() gives -1 when there is none.
    int fallback = nvgFindFont(vg, "zr-system-fallback");
    if (fallback < 0)
        fallback = nvgCreateFont(vg, "zr-system-fallback", regular.c_str());
    // Faces that failed to load are -1 and are skipped.
    for (int face : {sans, sansBold})
        if (face >= 0 && fallback >= 0 && fallback != face)
            nvgAddFallbackFontId(vg, face, fallback);
}

}  // namespace corvane::view
