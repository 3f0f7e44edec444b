/*
 * Turns what NanoVG sends its back end into a list of DrawCall values that tests can query. The
 * constructor gives NanoVG a set of free functions with the renderer as user pointer; the fill,
 * stroke and triangle callbacks get the renderer back from it, copy paint, scissor and vertices,
 * and append a call. Recording thus happens while nvgFill, nvgStroke or nvgText runs, not in
 * endFrame, and calls pile up over frames until clear(). Textures are kept as type and size only,
 * which is enough to tell text from other triangles.
 */
#include "tests/support/RecordingRenderer.h"

#include <algorithm>
#include <cmath>

namespace corvane::testsupport {

namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

RecordingRenderer& self(void* uptr)
{
    return *static_cast<RecordingRenderer*>(uptr);
}

// Copies paint and scissor by value, because the pointers lead to NanoVG's own working state,
// which changes after the callback returns.
DrawCall begin(DrawCall::Kind kind, const NVGpaint* paint, NVGcompositeOperationState op, const NVGscissor* scissor)
{
    DrawCall call;
    call.kind = kind;
    call.paint = *paint;
    call.composite = op;
    call.scissor = *scissor;
    return call;
}

int renderCreate(void*, void*)
{
    return 1;
}

int renderCreateTexture(void* uptr, int type, int w, int h, int, const unsigned char*)
{
    return self(uptr).createTexture(type, w, h);
}

int renderDeleteTexture(void*, int)
{
    return 1;
}

int renderUpdateTexture(void*, int, int, int, int, int, const unsigned char*)
{
    return 1;
}

int renderGetTextureSize(void* uptr, int image, int* w, int* h)
{
    return self(uptr).textureSize(image, w, h) ? 1 : 0;
}

void renderViewport(void*, float, float, float) {}
void renderCancel(void*) {}
void renderFlush(void*) {}
void renderDelete(void*) {}

void renderFill(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float,
                const float*, const NVGpath* paths, int npaths)
{
    DrawCall call = begin(DrawCall::kFill, paint, op, scissor);
    for (int i = 0; i < npaths; ++i) {
        call.fillPaths.emplace_back(paths[i].fill, paths[i].fill + paths[i].nfill);
        // NanoVG passes the antialiasing fringe of a fill as stroke vertices; paths without one
        // add no entry to strokePaths.
        if (paths[i].nstroke > 0)
            call.strokePaths.emplace_back(paths[i].stroke, paths[i].stroke + paths[i].nstroke);
    }
    self(uptr).record(std::move(call));
}

void renderStroke(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float,
                  float strokeWidth, const NVGpath* paths, int npaths)
{
    DrawCall call = begin(DrawCall::kStroke, paint, op, scissor);
    call.strokeWidth = strokeWidth;
    for (int i = 0; i < npaths; ++i)
        call.strokePaths.emplace_back(paths[i].stroke, paths[i].stroke + paths[i].nstroke);
    self(uptr).record(std::move(call));
}

void renderTriangles(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                     const NVGvertex* verts, int nverts, float)
{
    RecordingRenderer& r = self(uptr);
    DrawCall call = begin(DrawCall::kTriangles, paint, op, scissor);
    call.triangles.assign(verts, verts + nverts);
    // Must be decided now: of() and texts() sort calls by this flag alone.
    call.text = r.isFontAtlas(paint->image);
    if (call.text) {
        // fontstash emits two triangles per glyph quad
        for (int i = 0; i + 6 <= nverts; i += 6) {
            // The quad is the bounding box of six vertices, so 12 vertices give two glyphs, and
            // rotated text gives boxes larger than the glyph quads themselves.
            Box b;
            for (int k = 0; k < 6; ++k)
                b.add(verts[i + k].x, verts[i + k].y);
            call.glyphs.push_back({b.x0, b.y0, b.x1, b.y1});
        }
    }
    r.record(std::move(call));
}

// Distance from a point to the edge of a rounded rectangle centred on the origin, negative inside;
// ex and ey are half sizes. With ex 50, ey 20 and radius 5, the point (53, 0) gives dx 8 and dy
// -15, so 0 + 8 - 5 = 3 outside.
float signedDistanceRoundRect(float px, float py, float ex, float ey, float radius)
{
    const float dx = std::fabs(px) - (ex - radius);
    const float dy = std::fabs(py) - (ey - radius);
    const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return std::min(std::max(dx, dy), 0.0f) + outside - radius;
}

}  // namespace

void Box::add(float x, float y)
{
    // The first point sets both corners; merging it with the zero defaults would stretch the box
    // to the origin.
    if (empty) {
        x0 = x1 = x;
        y0 = y1 = y;
        empty = false;
        return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

Box DrawCall::box() const
{
    Box b;
    for (const auto& path : fillPaths)
        for (const NVGvertex& v : path)
            b.add(v.x, v.y);
    for (const auto& path : strokePaths)
        for (const NVGvertex& v : path)
            b.add(v.x, v.y);
    for (const NVGvertex& v : triangles)
        b.add(v.x, v.y);
    return b;
}

Box DrawCall::scissorBox() const
{
    Box b;
    // NanoVG marks the absence of a scissor with negative extents.
    if (scissor.extent[0] < 0 || scissor.extent[1] < 0)
        return b;
    const float* m = scissor.xform;
    // Extents are half sizes around the centre (m[4], m[5]). A scissor at (10, 20) sized 100 by 50
    // has centre (60, 45) and extents 50 and 25, giving (10, 20) to (110, 70). Under rotation this
    // is the bounding box, not the exact region.
    const float hw = std::fabs(m[0]) * scissor.extent[0] + std::fabs(m[2]) * scissor.extent[1];
    const float hh = std::fabs(m[1]) * scissor.extent[0] + std::fabs(m[3]) * scissor.extent[1];
    b.add(m[4] - hw, m[5] - hh);
    b.add(m[4] + hw, m[5] + hh);
    return b;
}

// False for text calls too, since their paint carries the font atlas as its image.
bool DrawCall::solid() const
{
    const NVGcolor& a = paint.innerColor;
    const NVGcolor& b = paint.outerColor;
    return paint.image == 0 && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

NVGcolor DrawCall::colorAt(float x, float y) const
{
    // The paint's transform leads from paint space to the frame, so the point goes through its
    // inverse.
    float inverse[6];
    nvgTransformInverse(inverse, paint.xform);
    float px = 0;
    float py = 0;
    nvgTransformPoint(&px, &py, inverse, x, y);
    // The floor keeps the division below defined for a paint with zero feather. The blend is
    // centred on the edge: with feather 10, distances of -5, 0 and 5 give 0, 0.5 and 1.
    const float feather = std::max(paint.feather, 1e-6f);
    const float d = std::clamp(
        (signedDistanceRoundRect(px, py, paint.extent[0], paint.extent[1], paint.radius) + feather * 0.5f) / feather,
        0.0f, 1.0f);
    return nvgLerpRGBA(paint.innerColor, paint.outerColor, d);
}

std::vector<GlyphQuad> glyphsOf(const std::vector<DrawCall>& calls)
{
    std::vector<GlyphQuad> out;
    for (const DrawCall& c : calls)
        out.insert(out.end(), c.glyphs.begin(), c.glyphs.end());
    return out;
}

RecordingRenderer::RecordingRenderer()
{
    NVGparams params{};
    params.userPtr = this;
    params.edgeAntiAlias = 0;
    params.renderCreate = renderCreate;
    params.renderCreateTexture = renderCreateTexture;
    params.renderDeleteTexture = renderDeleteTexture;
    params.renderUpdateTexture = renderUpdateTexture;
    params.renderGetTextureSize = renderGetTextureSize;
    params.renderViewport = renderViewport;
    params.renderCancel = renderCancel;
    params.renderFlush = renderFlush;
    params.renderFill = renderFill;
    params.renderStroke = renderStroke;
    params.renderTriangles = renderTriangles;
    params.renderDelete = renderDelete;
    // NanoVG calls createTexture for its font atlas in here, so textures_ and nextTexture_ must
    // already be initialised, as their member initialisers ensure.
    vg_ = nvgCreateInternal(&params, nullptr);
}

RecordingRenderer::~RecordingRenderer()
{
    if (vg_)
        nvgDeleteInternal(vg_);
}

// Returns false when a requested font file cannot be loaded from its fixed path; the bold one is
// not tried if the first fails.
bool RecordingRenderer::loadFonts(bool withBold)
{
    if (nvgCreateFont(vg_, "sans", kSans) < 0)
        return false;
    return !withBold || nvgCreateFont(vg_, "sans-bold", kSansBold) >= 0;
}

void RecordingRenderer::beginFrame(float width, float height, float pixelRatio)
{
    nvgBeginFrame(vg_, width, height, pixelRatio);
}

void RecordingRenderer::endFrame()
{
    nvgEndFrame(vg_);
}

// Leaves out text, so asking for kTriangles gives only the other triangle batches. The pointers
// lead into calls_ and dangle once another call is recorded or clear() runs.
std::vector<const DrawCall*> RecordingRenderer::of(DrawCall::Kind kind) const
{
    std::vector<const DrawCall*> out;
    for (const DrawCall& c : calls_)
        if (c.kind == kind && !c.text)
            out.push_back(&c);
    return out;
}

std::vector<const DrawCall*> RecordingRenderer::texts() const
{
    std::vector<const DrawCall*> out;
    for (const DrawCall& c : calls_)
        if (c.text)
            out.push_back(&c);
    return out;
}

int RecordingRenderer::createTexture(int type, int w, int h)
{
    // Ids start at 1 because NanoVG takes 0 as failure and as "no image" in a paint. Deleting a
    // texture leaves its entry here, so an id is not reused.
    const int id = nextTexture_++;
    textures_[id] = {type, w, h};
    return id;
}

bool RecordingRenderer::textureSize(int image, int* w, int* h) const
{
    const auto it = textures_.find(image);
    if (it == textures_.end())
        return false;
    *w = it->second.width;
    *h = it->second.height;
    return true;
}

bool RecordingRenderer::isFontAtlas(int image) const
{
    const auto it = textures_.find(image);
    // Goes by type, not id, because NanoVG adds further atlas textures when one fills up; images
    // made through its public functions are RGBA.
    return it != textures_.end() && it->second.type == NVG_TEXTURE_ALPHA;
}

}  // namespace corvane::testsupport
