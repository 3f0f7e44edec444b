// NanoVG with a back end that draws nothing: enough to load fonts, measure text and run
// whole frames of drawing code without GL.
#pragma once

#include <nanovg.h>

#include <memory>

namespace corvane::testsupport {

// create() fills NanoVG's parameter block with callbacks that ignore what they are given, and the
// same struct is the deleter of NoDrawingContext, so a smart pointer holding the result of
// create() also ends the context.
struct NoDrawing {
    static NVGcontext* create()
    {
        NVGparams params{};
        params.renderCreate = [](void*, void*) { return 1; };
        // NanoVG reads 0 as failure and makes its font atlas texture while the context is created,
        // so a 0 here would make create() return null.
        params.renderCreateTexture = [](void*, int, int, int, int, const unsigned char*) { return 1; };
        params.renderDeleteTexture = [](void*, int) { return 1; };
        params.renderUpdateTexture = [](void*, int, int, int, int, int, const unsigned char*) { return 1; };
        // When the font atlas is full, NanoVG derives the next one's size from this answer, so
        // both outputs must be set.
        params.renderGetTextureSize = [](void*, int, int* w, int* h) {
            *w = *h = 512;
            return 1;
        };
        params.renderViewport = [](void*, float, float, float) {};
        params.renderCancel = [](void*) {};
        params.renderFlush = [](void*) {};
        params.renderFill = [](void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, const float*,
                               const NVGpath*, int) {};
        params.renderStroke = [](void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, float,
                                 const NVGpath*, int) {};
        params.renderTriangles = [](void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, const NVGvertex*,
                                    int, float) {};
        params.renderDelete = [](void*) {};
        return nvgCreateInternal(&params, nullptr);
    }
    void operator()(NVGcontext* vg) const { nvgDeleteInternal(vg); }
};
using NoDrawingContext = std::unique_ptr<NVGcontext, NoDrawing>;

}  // namespace corvane::testsupport
