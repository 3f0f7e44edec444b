// A NanoVG context without GL: its back end records every fill, stroke and triangle batch
// with paint, scissor and geometry, so tests ask what was drawn, where and in which colour.
// Antialiasing is off, so fill vertices are the exact polygon. Text arrives as triangle
// batches on the font atlas and is kept as one quad per glyph.
#pragma once

#include <nanovg.h>

#include <cmath>
#include <map>
#include <ostream>
#include <vector>

namespace corvane::testsupport {

struct Box {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    bool empty = true;

    void add(float x, float y);
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

struct GlyphQuad {
    float x0, y0, x1, y1;
};

struct DrawCall {
    enum Kind { kFill, kStroke, kTriangles };

    Kind kind = kFill;
    NVGpaint paint{};
    NVGscissor scissor{};
    NVGcompositeOperationState composite{};
    float strokeWidth = 0;  // after NanoVG's transform and hairline handling
    bool text = false;      // a triangle batch sampling the font atlas
    std::vector<std::vector<NVGvertex>> fillPaths;
    std::vector<std::vector<NVGvertex>> strokePaths;
    std::vector<NVGvertex> triangles;
    std::vector<GlyphQuad> glyphs;

    Box box() const;  // every vertex of the call
    // The scissor as an axis-aligned box in frame coordinates; empty when there is none.
    Box scissorBox() const;
    bool solid() const;  // one colour, no gradient or image
    NVGcolor color() const { return paint.innerColor; }
    // The colour the paint gives at (x, y), evaluated as NanoVG's GL shader does.
    NVGcolor colorAt(float x, float y) const;
};

inline bool sameColor(const NVGcolor& a, const NVGcolor& b, float tolerance = 1.0f / 512)
{
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance && std::fabs(a.a - b.a) <= tolerance;
}

// Every glyph of every text call, in drawing order.
std::vector<GlyphQuad> glyphsOf(const std::vector<DrawCall>& calls);

class RecordingRenderer {
public:
    RecordingRenderer();
    ~RecordingRenderer();
    RecordingRenderer(const RecordingRenderer&) = delete;
    RecordingRenderer& operator=(const RecordingRenderer&) = delete;

    NVGcontext* vg() const { return vg_; }
    // DejaVu Sans as "sans" and, unless told otherwise, DejaVu Sans Bold as "sans-bold".
    bool loadFonts(bool withBold = true);

    void beginFrame(float width = 1000, float height = 1000, float pixelRatio = 1);
    void endFrame();

    void clear() { calls_.clear(); }
    const std::vector<DrawCall>& calls() const { return calls_; }
    std::vector<const DrawCall*> of(DrawCall::Kind kind) const;
    std::vector<const DrawCall*> fills() const { return of(DrawCall::kFill); }
    std::vector<const DrawCall*> strokes() const { return of(DrawCall::kStroke); }
    std::vector<const DrawCall*> texts() const;

    // Called by NanoVG through its parameter block.
    struct Texture {
        int type;
        int width;
        int height;
    };
    int createTexture(int type, int w, int h);
    bool textureSize(int image, int* w, int* h) const;
    void record(DrawCall call) { calls_.push_back(std::move(call)); }
    bool isFontAtlas(int image) const;

private:
    NVGcontext* vg_ = nullptr;
    std::vector<DrawCall> calls_;
    std::map<int, Texture> textures_;
    int nextTexture_ = 1;
};

}  // namespace corvane::testsupport

// For gtest's messages.
inline void PrintTo(const NVGcolor& c, std::ostream* os)
{
    *os << "rgba(" << c.r * 255 << ", " << c.g * 255 << ", " << c.b * 255 << ", " << c.a << ")";
}
