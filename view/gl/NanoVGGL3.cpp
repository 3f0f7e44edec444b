// Compiles NanoVG's GL3 implementation here and wraps its create and delete calls.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#define NANOVG_GL3_IMPLEMENTATION 1
#include "view/gl/NanoVGGL3.h"

#include <nanovg_gl.h>

namespace corvane::view::gl {

// createReferenceContext hands its flags to NanoVG untranslated, so the bit values must match.
static_assert(int{kAntialias} == int{NVG_ANTIALIAS} && int{kStencilStrokes} == int{NVG_STENCIL_STROKES});

NVGcontext* createReferenceContext(int flags) { return nvgCreateGL3(flags); }

void deleteReferenceContext(NVGcontext* vg)
{
    if (vg)
        nvgDeleteGL3(vg);
}

}  // namespace corvane::view::gl
