// NanoVG over OpenGL 3.3 core: the back end of the editor window and of headless drawing.
// createContext is our own (NanoVGBackend.cpp), made for software rasterisers;
// createReferenceContext is NanoVG's GL3 back end as it ships, kept to check that ours draws
// the same pixels. Every call needs the GL context it draws into to be current.
#pragma once

#include <nanovg.h>

namespace corvane::view::gl {

enum ContextFlags : int {
    kAntialias = 1 << 0,       // geometry antialiasing (no multisampling)
    kStencilStrokes = 1 << 1,  // overlapping stroke segments are drawn once
};

NVGcontext* createContext(int flags);
void deleteContext(NVGcontext* vg);

NVGcontext* createReferenceContext(int flags);
void deleteReferenceContext(NVGcontext* vg);

}  // namespace corvane::view::gl
