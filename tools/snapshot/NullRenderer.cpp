/*
 * Gives NanoVG a table of back-end callbacks that report success and drop the geometry. Textures
 * are the exception: their sizes are recorded, because NanoVG asks for them again when it works
 * with its font atlas. The callbacks are free functions, so userPtr leads them back to the object
 * that owns the context and the sizes.
 */
#include "tools/snapshot/NullRenderer.h"

#include <cstddef>

namespace corvane::snapshot {

namespace {

NullRenderer& self(void* uptr)
{
    return *static_cast<NullRenderer*>(uptr);
}

int create(void*, void*)
{
    // Zero would count as a failed back end, and NanoVG would give no context.
    return 1;
}

int renderCreateTexture(void* uptr, int, int w, int h, int, const unsigned char*)
{
    return self(uptr).createTexture(w, h);
}

int deleteTexture(void*, int)
{
    return 1;
}

int updateTexture(void*, int, int, int, int, int, const unsigned char*)
{
    return 1;
}

int renderTextureSize(void* uptr, int image, int* w, int* h)
{
    return self(uptr).textureSize(image, *w, *h) ? 1 : 0;
}

void viewport(void*, float, float, float) {}
void nothing(void*) {}
void fill(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, const float*, const NVGpath*, int) {}
void stroke(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, float, const NVGpath*, int) {}
void triangles(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, const NVGvertex*, int, float) {}

}  // namespace

NullRenderer::NullRenderer()
{
    NVGparams params{};
    params.userPtr = this;
    params.edgeAntiAlias = 1;  // as the GL back end is created, so the tessellation is the same
    params.renderCreate = create;
    params.renderCreateTexture = renderCreateTexture;
    params.renderDeleteTexture = deleteTexture;
    params.renderUpdateTexture = updateTexture;
    params.renderGetTextureSize = renderTextureSize;
    params.renderViewport = viewport;
    params.renderCancel = nothing;
    params.renderFlush = nothing;
    params.renderFill = fill;
    params.renderStroke = stroke;
    params.renderTriangles = triangles;
    params.renderDelete = nothing;
    // This already calls back into createTexture for the font atlas, which works because textures_
    // is constructed before the constructor's body runs.
    vg_ = nvgCreateInternal(&params, nullptr);
}

NullRenderer::~NullRenderer()
{
    if (vg_)
        nvgDeleteInternal(vg_);
}

int NullRenderer::createTexture(int width, int height)
{
    textures_.emplace_back(width, height);
    // The count after the append is the id, so the first texture is 1 and 0 stays free as NanoVG's
    // "no image". Deleting keeps the entry, so ids are not reused.
    return static_cast<int>(textures_.size());
}

bool NullRenderer::textureSize(int image, int& width, int& height) const
{
    if (image < 1 || static_cast<size_t>(image) > textures_.size())
        return false;
    width = textures_[size_t(image) - 1].first;
    height = textures_[size_t(image) - 1].second;
    return true;
}

}  // namespace corvane::snapshot
