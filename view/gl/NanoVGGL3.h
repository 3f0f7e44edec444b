// NanoVG over OpenGL 3.3 core: the back end of the editor window and of headless drawing.
// createContext is our own (NanoVGBackend.cpp), made for software rasterisers;
// createReferenceContext is NanoVG's GL3 back end as it ships, kept to check that ours draws
// the same pixels. Every call needs the GL context it draws into to be current.
#pragma once

#include <nanovg.h>

struct ZRScrollRegion;

namespace corvane::view::gl {

enum ContextFlags : int {
    kAntialias = 1 << 0,       // geometry antialiasing (no multisampling)
    kStencilStrokes = 1 << 1,  // overlapping stroke segments are drawn once
};

NVGcontext* createContext(int flags);
void deleteContext(NVGcontext* vg);

// With a layer kept, frames of our back end go through a framebuffer of its own that
// outlives the frame, and only the rectangles where the frame's drawing differs from the
// last frame's are drawn again; the whole layer is then copied into the caller's
// framebuffer. The pixels are those of a whole frame, provided the caller's framebuffer
// holds the same before every frame (it is cleared to one colour) and every frame is for
// the same surface: draw other surfaces with the layer off, or call redrawAll after a
// change the drawing does not show (another clear colour, a new surface). Off by default;
// no-ops on another back end's context.
void keepLayer(NVGcontext* vg, bool keep);
void redrawAll(NVGcontext* vg);
// The panel contract's markScroll: with a layer kept, a run of calls marked as scrolling is
// not drawn again where the last frame's pixels, moved, are the same; one run a frame.
void markScroll(NVGcontext* vg, const ZRScrollRegion* region);
// Under a clip the layer sends only the triangles that may reach it; off, every triangle of
// every call it draws there, the pixels being the same (for comparison). On by default.
void cullToClip(NVGcontext* vg, bool cull);
// Frames so far whose run was moved from the last frame's pixels instead of drawn whole.
long movedRuns(NVGcontext* vg);

NVGcontext* createReferenceContext(int flags);
void deleteReferenceContext(NVGcontext* vg);

}  // namespace corvane::view::gl
