// Registers the panel's two faces, "sans" and "sans-bold", with a fallback face for
// characters they lack. A face that cannot be loaded is simply missing.
#pragma once

struct NVGcontext;

namespace corvane::view {

void loadEditorFonts(NVGcontext* vg);

}  // namespace corvane::view
