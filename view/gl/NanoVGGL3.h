// NanoVG over OpenGL 3.3 core: the one back end of the editor window and of headless
// drawing. Both calls need the GL context they draw into to be current.
#pragma once

#include <nanovg.h>

namespace corvane::view::gl {

enum ContextFlags : int {
    kAntialias = 1 << 0,       // geometry antialiasing (no multisampling)
    kStencilStrokes = 1 << 1,  // overlapping stroke segments are drawn once
};

NVGcontext* createContext(int flags);
void deleteContext(NVGcontext* vg);

}  // namespace corvane::view::gl
