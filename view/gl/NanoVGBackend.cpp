// Our NanoVG back end over OpenGL 3.3 core. It draws what NanoVG's own GL3 back end draws,
// pixel for pixel, with the same uniforms and fragment arithmetic, but is built for
// software rasterisers, where every fragment runs the whole shader:
// - one small program per paint kind (one colour, gradient, image, stencil, glyphs), per
//   texture kind and with or without scissor, instead of one shader that branches per fragment; under
//   llvmpipe every branch of a uniform `if` runs for every fragment, which made the shared
//   shader cost twice the panel's frame;
// - the scissor's mask left out of a call that lies inside the scissor, where it is 1;
// - no `discard` except in the one pass that needs it (the stroke base of stencil strokes);
// - vertex and uniform buffers that keep their storage and grow, instead of new storage
//   every frame (page faults and copies were a quarter of the frame on llvmpipe);
// - stencil fills counted from one trapezoid per edge instead of a fan from the first
//   vertex (the same winding numbers, far fewer pixels for long jagged outlines);
// - on request, a layer kept between frames, so that only the rectangles whose drawing
//   changed are drawn again: most of the panel stands still from frame to frame; there only
//   the triangles that can reach a rectangle are sent, as llvmpipe sets up every one.
//
// [SECTION] shaders and programs
// [SECTION] the retained layer
// [SECTION] the context: textures, calls, uniforms
// [SECTION] recording calls
// [SECTION] drawing a frame
// [SECTION] the NVGparams table
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "view/gl/NanoVGGL3.h"

#include "panels/PanelContract.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::view::gl {

namespace {

// [SECTION] shaders and programs

// What a fragment computes; the numbers are NanoVG's shader types, and Solid is a gradient
// of one colour.
enum class Kind : int { Gradient = 0, Image = 1, Stencil = 2, Glyphs = 3, Solid = 4 };

constexpr const char* kVertexShader = R"(#version 330 core
uniform vec2 viewSize;
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 tcoord;
out vec2 ftcoord;
out vec2 fpos;
void main(void) {
    ftcoord = tcoord;
    fpos = vertex;
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0, 1);
}
)";

// Compiled with KIND, TEX_TYPE (0 premultiplied RGBA, 1 straight RGBA, 2 alpha), SCISSOR and
// THRESHOLD defined. Without a scissor NanoVG's mask is exactly 1, so leaving it out changes
// no pixel; likewise the threshold test, which only the stroke base sets above -1.
constexpr const char* kFragmentShader = R"(
layout(std140) uniform frag {
    mat3 scissorMat;
    mat3 paintMat;
    vec4 innerCol;
    vec4 outerCol;
    vec2 scissorExt;
    vec2 scissorScale;
    vec2 extent;
    float radius;
    float feather;
    float strokeMult;
    float strokeThr;
    int texType;
    int type;
};
uniform sampler2D tex;
in vec2 ftcoord;
in vec2 fpos;
out vec4 outColor;

float sdroundrect(vec2 pt, vec2 ext, float rad) {
    vec2 ext2 = ext - vec2(rad, rad);
    vec2 d = abs(pt) - ext2;
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

float scissorMask(vec2 p) {
#if SCISSOR
    vec2 sc = (abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt);
    sc = vec2(0.5, 0.5) - sc * scissorScale;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
#else
    return 1.0;
#endif
}

float strokeMask() {
    return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
}

vec4 texel(vec2 at) {
    vec4 color = texture(tex, at);
#if TEX_TYPE == 1
    color = vec4(color.xyz * color.w, color.w);
#elif TEX_TYPE == 2
    color = vec4(color.x);
#endif
    return color;
}

void main(void) {
#if KIND == 2
    outColor = vec4(1, 1, 1, 1);
#else
    float scissor = scissorMask(fpos);
    float strokeAlpha = strokeMask();
#if THRESHOLD
    if (strokeAlpha < strokeThr) discard;
#endif
#if KIND == 4
    vec4 color = innerCol;
    color *= strokeAlpha * scissor;
    outColor = color;
#elif KIND == 0
    vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
    float d = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
    vec4 color = mix(innerCol, outerCol, d);
    color *= strokeAlpha * scissor;
    outColor = color;
#elif KIND == 1
    vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
    vec4 color = texel(pt);
    color *= innerCol;
    color *= strokeAlpha * scissor;
    outColor = color;
#else
    vec4 color = texel(ftcoord);
    color *= scissor;
    outColor = color * innerCol;
#endif
#endif
}
)";

// The uniform block, std140: a mat3 is three vec4 columns.
struct FragUniforms {
    float scissorMat[12];
    float paintMat[12];
    float innerCol[4];
    float outerCol[4];
    float scissorExt[2];
    float scissorScale[2];
    float extent[2];
    float radius;
    float feather;
    float strokeMult;
    float strokeThr;
    int texType;
    int type;
};
static_assert(sizeof(FragUniforms) == 44 * 4);

struct ProgramKey {
    Kind kind = Kind::Stencil;
    int texType = 0;
    bool scissor = false;
    bool threshold = false;

    int index() const { return ((int(kind) * 3 + texType) * 2 + int(scissor)) * 2 + int(threshold); }
};
constexpr int kProgramCount = 5 * 3 * 2 * 2;

struct Program {
    GLuint id = 0;
    GLint viewSize = -1;
    bool failed = false;
};

GLuint compile(GLenum stage, const std::string& source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint link(const ProgramKey& key)
{
    const std::string defines = "#version 330 core\n#define KIND " + std::to_string(int(key.kind))
        + "\n#define TEX_TYPE " + std::to_string(key.texType) + "\n#define SCISSOR " + std::to_string(int(key.scissor))
        + "\n#define THRESHOLD " + std::to_string(int(key.threshold)) + "\n";
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, defines + kFragmentShader);
    GLuint program = 0;
    if (vertex && fragment) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (program) {
        glUniformBlockBinding(program, glGetUniformBlockIndex(program, "frag"), 0);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "tex"), 0);
        glUseProgram(0);
    }
    return program;
}

// [SECTION] the context: textures, calls, uniforms

struct Texture {
    int id = 0;  // NanoVG's image handle; 0 for a free slot
    GLuint tex = 0;
    int width = 0;
    int height = 0;
    int type = 0;
    int flags = 0;
    // Texels updated since the layer's last frame. Fontstash only adds glyphs to its atlas,
    // so text that samples elsewhere is unchanged.
    int updated[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
};

enum class CallType { Fill, ConvexFill, Stroke, Triangles };

struct PathRange {
    int fillOffset = 0;
    int fillCount = 0;
    int strokeOffset = 0;
    int strokeCount = 0;
};

struct Call {
    CallType type = CallType::Triangles;
    int image = 0;
    int pathOffset = 0;
    int pathCount = 0;
    int triangleOffset = 0;
    int triangleCount = 0;
    int stencilOffset = 0;  // a stencil fill's trapezoids, as triangles
    int stencilCount = 0;
    int uniformOffset = 0;  // index of the first of the call's uniform records
    int uniformCount = 0;
    int vertexBegin = 0;    // the call's vertices are [vertexBegin, vertexEnd)
    int vertexEnd = 0;
    bool scissored = false;
    float scissorBox[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in frame units, when scissored
    GLenum blend[4] = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
};

// Of the draw of vertices [first, ...): its triangles that may reach the clip, as `count`
// indices from `offset`, or as the strip of `count` vertices from `offset`; a count of -1
// when the draw stays whole.
struct CulledDraw {
    int first = 0;
    int offset = 0;
    int count = 0;
    bool strip = false;  // then vertices [offset, offset + count) as the strip they are
};

// [SECTION] the retained layer

// A pixel rectangle, x0 <= x < x1 and y0 <= y < y1, rows counted from the top.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool meets(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

Rect intersection(const Rect& a, const Rect& b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// GL counts rows from the bottom of a target `height` pixels high.
void scissorTo(const Rect& r, int height) { glScissor(r.x0, height - r.y1, r.x1 - r.x0, r.y1 - r.y0); }

// The pixel edge at or past `v` device pixels (up: at or right of it), within [0, limit].
int pixelEdge(double v, bool up, int limit)
{
    return int(std::clamp(up ? std::ceil(v) : std::floor(v), 0.0, double(limit)));
}

// One call as the layer remembers it: what it draws (a hash of its kind, blending,
// uniforms, texture and vertices) and the pixels it may touch.
struct CallPrint {
    uint64_t hash = 0;
    uint64_t shape = 0;  // the same without the vertices' values (their count is in it)
    Rect bounds;
    Rect reach;  // where its vertices are, scissor or not: where it may leave stencil
    bool convex = false;
    bool beforeRun = false;  // drawn before the frame's scrolling run
    int vertexBegin = 0;  // in the frame's vertices
    int vertexEnd = 0;
};

// The frame kept between frames, in a framebuffer of our own with its stencil. Only the
// rectangles where this frame's calls differ from the last frame's are drawn again (under a
// scissor); the rest is the last frame's pixels. A rectangle drawn again starts from what
// the caller's framebuffer holds before the frame and gets every call that meets it, in
// order, so its pixels come out as a whole frame's would.
// A scrolling run of calls as the layer remembers it, in device pixels.
struct ScrollRun {
    bool present = false;
    int begin = 0;  // the run is calls [begin, end)
    int end = 0;
    Rect region;
    int keepLeft = 0;   // columns [keepLeft, keepRight) move with the content
    int keepRight = 0;
    int64_t offset = 0;
    int64_t settled = 0;  // content columns (screen column plus offset) left of it are final
    uint64_t look = 0;
};

struct Layer {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    // The run's region as it stood after the run's last call, the last frame; valid with `run`.
    GLuint snapshotFramebuffer = 0;
    GLuint snapshot = 0;
    ScrollRun run;
    int width = 0;
    int height = 0;
    bool valid = false;
    std::vector<CallPrint> previous;
    std::vector<CallPrint> current;
    std::vector<NVGvertex> previousVertices;  // the last frame's, which previous points into
    float scale = 1;                          // device pixels per unit of this frame
    std::vector<Rect> damage;
    std::vector<CallPrint> currentOutsideRun;  // scratch of findDamage
    std::vector<CallPrint> previousOutsideRun;
};

uint64_t mix(uint64_t h, uint64_t word)
{
    h ^= word * 0x9e3779b97f4a7c15ull;
    h = (h << 27) | (h >> 37);
    return h * 0xff51afd7ed558ccdull;
}

uint64_t mixBytes(uint64_t h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (; bytes >= 8; bytes -= 8, p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = mix(h, word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, bytes);
    return mix(h, tail ^ (uint64_t(bytes) << 56));
}

struct Context {
    int flags = 0;
    std::array<Program, kProgramCount> programs{};
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint uniformBuffer = 0;
    GLuint indexBuffer = 0;
    size_t vertexCapacity = 0;   // bytes of vertexBuffer's storage
    size_t indexCapacity = 0;    // bytes of indexBuffer's storage
    size_t uniformCapacity = 0;  // bytes of uniformBuffer's storage
    size_t uniformStride = 0;    // bytes per record, aligned for glBindBufferRange
    float view[2] = {0, 0};
    int nextTextureId = 0;

    std::vector<Texture> textures;
    // This frame's recording; cleared, never shrunk, so frames after the first allocate
    // nothing.
    std::vector<Call> calls;
    std::vector<PathRange> paths;
    std::vector<NVGvertex> vertices;
    std::vector<FragUniforms> uniforms;
    std::vector<ProgramKey> keys;  // one per uniform record
    std::vector<unsigned char> staging;
    // The triangles of the calls drawn under a clip that may reach it, as lists, and per
    // drawn strip, fan or list which of them; rebuilt for every clip.
    std::vector<GLuint> indices;
    std::vector<CulledDraw> culled;
    std::vector<size_t> culledOf;  // call i - from's are culled[culledOf[i], culledOf[i + 1])

    Layer layer;
    bool keepLayer = false;
    bool cull = true;
    // This frame's scrolling run as the panel marked it, in frame units.
    bool runOpen = false;
    bool runMarked = false;
    bool runBroken = false;  // marked twice, or left open
    int runBegin = 0;
    int runEnd = 0;
    ZRScrollRegion runRegion{};
    long movedRuns = 0;
    uint64_t frameCount = 0;

    Texture* findTexture(int id)
    {
        for (Texture& t : textures)
            if (t.id == id && id != 0)
                return &t;
        return nullptr;
    }

    const Program* program(const ProgramKey& key)
    {
        Program& p = programs[size_t(key.index())];
        if (!p.id && !p.failed) {
            p.id = link(key);
            p.failed = p.id == 0;
            if (p.id)
                p.viewSize = glGetUniformLocation(p.id, "viewSize");
        }
        return p.id ? &p : nullptr;
    }
};

void xformToMat3x4(float* m3, const float* t)
{
    const float m[12] = {t[0], t[1], 0, 0, t[2], t[3], 0, 0, t[4], t[5], 1, 0};
    std::memcpy(m3, m, sizeof(m));
}

void premultiplied(float* out, NVGcolor c)
{
    out[0] = c.r * c.a;
    out[1] = c.g * c.a;
    out[2] = c.b * c.a;
    out[3] = c.a;
}

GLenum blendFactor(int factor)
{
    switch (factor) {
    case NVG_ZERO: return GL_ZERO;
    case NVG_ONE: return GL_ONE;
    case NVG_SRC_COLOR: return GL_SRC_COLOR;
    case NVG_ONE_MINUS_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case NVG_DST_COLOR: return GL_DST_COLOR;
    case NVG_ONE_MINUS_DST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case NVG_SRC_ALPHA: return GL_SRC_ALPHA;
    case NVG_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case NVG_DST_ALPHA: return GL_DST_ALPHA;
    case NVG_ONE_MINUS_DST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case NVG_SRC_ALPHA_SATURATE: return GL_SRC_ALPHA_SATURATE;
    default: return GL_INVALID_ENUM;
    }
}

void setBlend(Call& call, NVGcompositeOperationState op)
{
    const GLenum f[4] = {blendFactor(op.srcRGB), blendFactor(op.dstRGB), blendFactor(op.srcAlpha),
                         blendFactor(op.dstAlpha)};
    if (std::find(std::begin(f), std::end(f), GLenum(GL_INVALID_ENUM)) != std::end(f))
        return;  // the default, premultiplied source-over
    std::copy(std::begin(f), std::end(f), call.blend);
}

// [SECTION] recording calls

// A uniform record for `paint`, and the program that reads it. False when the paint's image
// does not exist.
bool convertPaint(Context& gl, FragUniforms& frag, ProgramKey& key, const NVGpaint& paint,
                  const NVGscissor& scissor, float width, float fringe, float strokeThr)
{
    frag = FragUniforms{};
    premultiplied(frag.innerCol, paint.innerColor);
    premultiplied(frag.outerCol, paint.outerColor);
    float inverse[6];
    key.scissor = !(scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f);
    if (!key.scissor) {
        frag.scissorExt[0] = frag.scissorExt[1] = 1.0f;
        frag.scissorScale[0] = frag.scissorScale[1] = 1.0f;
    } else {
        nvgTransformInverse(inverse, scissor.xform);
        xformToMat3x4(frag.scissorMat, inverse);
        frag.scissorExt[0] = scissor.extent[0];
        frag.scissorExt[1] = scissor.extent[1];
        const float* x = scissor.xform;
        frag.scissorScale[0] = std::sqrt(x[0] * x[0] + x[2] * x[2]) / fringe;
        frag.scissorScale[1] = std::sqrt(x[1] * x[1] + x[3] * x[3]) / fringe;
    }
    frag.extent[0] = paint.extent[0];
    frag.extent[1] = paint.extent[1];
    frag.strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
    frag.strokeThr = strokeThr;
    key.threshold = strokeThr > -1.0f;

    if (paint.image != 0) {
        const Texture* tex = gl.findTexture(paint.image);
        if (!tex)
            return false;
        if (tex->flags & NVG_IMAGE_FLIPY) {
            float m1[6], m2[6];
            nvgTransformTranslate(m1, 0.0f, frag.extent[1] * 0.5f);
            nvgTransformMultiply(m1, paint.xform);
            nvgTransformScale(m2, 1.0f, -1.0f);
            nvgTransformMultiply(m2, m1);
            nvgTransformTranslate(m1, 0.0f, -frag.extent[1] * 0.5f);
            nvgTransformMultiply(m1, m2);
            nvgTransformInverse(inverse, m1);
        } else {
            nvgTransformInverse(inverse, paint.xform);
        }
        frag.type = int(Kind::Image);
        frag.texType = tex->type == NVG_TEXTURE_ALPHA ? 2 : (tex->flags & NVG_IMAGE_PREMULTIPLIED) ? 0 : 1;
    } else {
        frag.type = int(Kind::Gradient);
        frag.radius = paint.radius;
        frag.feather = paint.feather;
        nvgTransformInverse(inverse, paint.xform);
    }
    xformToMat3x4(frag.paintMat, inverse);
    key.kind = Kind(frag.type);
    // One colour: NanoVG's mix of two equal colours is that colour (a + d * (b - a) with
    // b - a = 0), so the gradient's distance needs no computing.
    if (key.kind == Kind::Gradient && std::memcmp(frag.innerCol, frag.outerCol, sizeof(frag.innerCol)) == 0)
        key.kind = Kind::Solid;
    key.texType = frag.texType;
    return true;
}

// Room for `count` uniform records; their index.
int allocUniforms(Context& gl, int count)
{
    const int offset = int(gl.uniforms.size());
    gl.uniforms.resize(gl.uniforms.size() + size_t(count));
    gl.keys.resize(gl.uniforms.size());
    return offset;
}

// The paths' fill (unless `fans` is false) and fringe vertices, appended.
void appendPaths(Context& gl, Call& call, const NVGpath* paths, int npaths, bool fans = true)
{
    call.pathOffset = int(gl.paths.size());
    call.pathCount = npaths;
    for (int i = 0; i < npaths; ++i) {
        const NVGpath& path = paths[i];
        PathRange range;
        if (path.nfill > 0 && fans) {
            range.fillOffset = int(gl.vertices.size());
            range.fillCount = path.nfill;
            gl.vertices.insert(gl.vertices.end(), path.fill, path.fill + path.nfill);
        }
        if (path.nstroke > 0) {
            range.strokeOffset = int(gl.vertices.size());
            range.strokeCount = path.nstroke;
            gl.vertices.insert(gl.vertices.end(), path.stroke, path.stroke + path.nstroke);
        }
        gl.paths.push_back(range);
    }
}

// The winding numbers of a stencil fill, as NanoVG's triangle fans count them, from one
// trapezoid per edge: the region between the edge and a horizontal line through the top or
// the bottom of the bounds, signed by the edge's direction. Every point off the edges gets
// the same count, but the pixels touched are about the area under the outline instead of
// the fan's slivers from its first vertex, which for a long jagged trace such as the
// history's cover the panel several times over. The line is the bound nearer the outline.
void appendTrapezoids(Context& gl, Call& call, const float* bounds, const NVGpath* paths, int npaths)
{
    double fromTop = 0, fromBottom = 0;
    for (int i = 0; i < npaths; ++i)
        for (int k = 0, n = paths[i].nfill; k < n; ++k) {
            const NVGvertex& a = paths[i].fill[k];
            const NVGvertex& b = paths[i].fill[(k + 1) % n];
            const double dx = std::abs(double(b.x) - double(a.x));
            const double y = 0.5 * (double(a.y) + double(b.y));
            fromTop += dx * (y - double(bounds[1]));
            fromBottom += dx * (double(bounds[3]) - y);
        }
    const float base = fromTop < fromBottom ? bounds[1] : bounds[3];
    call.stencilOffset = int(gl.vertices.size());
    for (int i = 0; i < npaths; ++i)
        for (int k = 0, n = paths[i].nfill; k < n; ++k) {
            const NVGvertex& a = paths[i].fill[k];
            const NVGvertex& b = paths[i].fill[(k + 1) % n];
            if (a.x == b.x)
                continue;
            const NVGvertex a0{a.x, base, 0.5f, 1.0f}, b0{b.x, base, 0.5f, 1.0f};
            gl.vertices.insert(gl.vertices.end(), {a, b, b0, a, b0, a0});
        }
    call.stencilCount = int(gl.vertices.size()) - call.stencilOffset;
}

// The bounding box of NanoVG's scissor, whose mask is 0 half a device pixel outside it.
void setScissorBox(Call& call, const NVGscissor& scissor)
{
    call.scissored = !(scissor.extent[0] < -0.5f);
    if (!call.scissored)
        return;
    const float* t = scissor.xform;
    const float ex = scissor.extent[0], ey = scissor.extent[1];
    const float dx = std::fabs(t[0] * ex) + std::fabs(t[2] * ey), dy = std::fabs(t[1] * ex) + std::fabs(t[3] * ey);
    call.scissorBox[0] = t[4] - dx;
    call.scissorBox[1] = t[5] - dy;
    call.scissorBox[2] = t[4] + dx;
    call.scissorBox[3] = t[5] + dy;
}

// A scissor whose mask is 1 wherever the call's vertices are, by a margin, changes no pixel
// (a factor of exactly 1): its program without the scissor is used, as under llvmpipe every
// fragment pays for the mask.
void leaveOutNeedlessScissor(Context& gl, const Call& call)
{
    for (int u = call.uniformOffset; u < call.uniformOffset + call.uniformCount; ++u) {
        ProgramKey& key = gl.keys[size_t(u)];
        if (!key.scissor)
            continue;
        const FragUniforms& f = gl.uniforms[size_t(u)];
        const float* m = f.scissorMat;  // three columns of four
        const float ax = f.scissorExt[0] - 1.0f / f.scissorScale[0], ay = f.scissorExt[1] - 1.0f / f.scissorScale[1];
        bool inside = ax > 0 && ay > 0;
        for (int i = call.vertexBegin; inside && i < call.vertexEnd; ++i) {
            const NVGvertex& v = gl.vertices[size_t(i)];
            const float x = m[0] * v.x + m[4] * v.y + m[8], y = m[1] * v.x + m[5] * v.y + m[9];
            inside = std::fabs(x) <= ax && std::fabs(y) <= ay;
        }
        key.scissor = !inside;
    }
}

// A call of `type` with the paint's image, the blending and the scissor's box.
Call newCall(CallType type, const NVGpaint& paint, NVGcompositeOperationState op, const NVGscissor& scissor)
{
    Call call;
    call.type = type;
    call.image = paint.image;
    setBlend(call, op);
    setScissorBox(call, scissor);
    return call;
}

void pushCall(Context& gl, Call& call, size_t verticesBefore, size_t uniformsBefore)
{
    call.vertexBegin = int(verticesBefore);
    call.vertexEnd = int(gl.vertices.size());
    call.uniformCount = int(gl.uniforms.size() - uniformsBefore);
    leaveOutNeedlessScissor(gl, call);
    gl.calls.push_back(call);
}

void dropCall(Context& gl, size_t pathsBefore, size_t verticesBefore, size_t uniformsBefore)
{
    gl.paths.resize(pathsBefore);
    gl.vertices.resize(verticesBefore);
    gl.uniforms.resize(uniformsBefore);
    gl.keys.resize(uniformsBefore);
}

void renderFill(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float fringe,
                const float* bounds, const NVGpath* paths, int npaths)
{
    auto& gl = *static_cast<Context*>(uptr);
    const size_t p0 = gl.paths.size(), v0 = gl.vertices.size(), u0 = gl.uniforms.size();
    const bool convex = npaths == 1 && paths[0].convex;
    Call call = newCall(convex ? CallType::ConvexFill : CallType::Fill, *paint, op, *scissor);
    appendPaths(gl, call, paths, npaths, convex);
    bool ok;
    if (!convex) {
        appendTrapezoids(gl, call, bounds, paths, npaths);
        // The cover quad over the bounds, after the stencil.
        call.triangleOffset = int(gl.vertices.size());
        call.triangleCount = 4;
        gl.vertices.push_back({bounds[2], bounds[3], 0.5f, 1.0f});
        gl.vertices.push_back({bounds[2], bounds[1], 0.5f, 1.0f});
        gl.vertices.push_back({bounds[0], bounds[3], 0.5f, 1.0f});
        gl.vertices.push_back({bounds[0], bounds[1], 0.5f, 1.0f});
        call.uniformOffset = allocUniforms(gl, 2);
        FragUniforms& stencil = gl.uniforms[size_t(call.uniformOffset)];
        stencil = FragUniforms{};
        stencil.strokeThr = -1.0f;
        stencil.type = int(Kind::Stencil);
        gl.keys[size_t(call.uniformOffset)] = ProgramKey{};
        ok = convertPaint(gl, gl.uniforms[size_t(call.uniformOffset) + 1], gl.keys[size_t(call.uniformOffset) + 1],
                          *paint, *scissor, fringe, fringe, -1.0f);
    } else {
        call.uniformOffset = allocUniforms(gl, 1);
        ok = convertPaint(gl, gl.uniforms[size_t(call.uniformOffset)], gl.keys[size_t(call.uniformOffset)], *paint,
                          *scissor, fringe, fringe, -1.0f);
    }
    if (ok)
        pushCall(gl, call, v0, u0);
    else
        dropCall(gl, p0, v0, u0);
}

void renderStroke(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float fringe,
                  float strokeWidth, const NVGpath* paths, int npaths)
{
    auto& gl = *static_cast<Context*>(uptr);
    const size_t p0 = gl.paths.size(), v0 = gl.vertices.size(), u0 = gl.uniforms.size();
    Call call = newCall(CallType::Stroke, *paint, op, *scissor);
    appendPaths(gl, call, paths, npaths);
    bool ok;
    if (gl.flags & kStencilStrokes) {
        call.uniformOffset = allocUniforms(gl, 2);
        const auto u = size_t(call.uniformOffset);
        ok = convertPaint(gl, gl.uniforms[u], gl.keys[u], *paint, *scissor, strokeWidth, fringe, -1.0f)
            && convertPaint(gl, gl.uniforms[u + 1], gl.keys[u + 1], *paint, *scissor, strokeWidth, fringe,
                            1.0f - 0.5f / 255.0f);
    } else {
        call.uniformOffset = allocUniforms(gl, 1);
        const auto u = size_t(call.uniformOffset);
        ok = convertPaint(gl, gl.uniforms[u], gl.keys[u], *paint, *scissor, strokeWidth, fringe, -1.0f);
    }
    if (ok)
        pushCall(gl, call, v0, u0);
    else
        dropCall(gl, p0, v0, u0);
}

void renderTriangles(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                     const NVGvertex* verts, int nverts, float fringe)
{
    auto& gl = *static_cast<Context*>(uptr);
    const size_t p0 = gl.paths.size(), v0 = gl.vertices.size(), u0 = gl.uniforms.size();
    Call call = newCall(CallType::Triangles, *paint, op, *scissor);
    call.triangleOffset = int(gl.vertices.size());
    call.triangleCount = nverts;
    gl.vertices.insert(gl.vertices.end(), verts, verts + nverts);
    call.uniformOffset = allocUniforms(gl, 1);
    const auto u = size_t(call.uniformOffset);
    bool ok = convertPaint(gl, gl.uniforms[u], gl.keys[u], *paint, *scissor, 1.0f, fringe, -1.0f);
    gl.uniforms[u].type = int(Kind::Glyphs);
    gl.keys[u].kind = Kind::Glyphs;
    if (ok)
        pushCall(gl, call, v0, u0);
    else
        dropCall(gl, p0, v0, u0);
}

// [SECTION] drawing a frame

struct Drawer {
    Context& gl;
    GLuint boundProgram = 0;
    GLuint boundTexture = 0;
    GLuint stencilMask = 0xffffffff;
    GLenum stencilFunc = GL_ALWAYS;
    GLint stencilRef = 0;
    GLuint stencilFuncMask = 0xffffffff;
    // Under a clip, the call's draws as culled to it: gl.culled[culledBegin, culledEnd).
    size_t culledBegin = 0;
    size_t culledEnd = 0;
    size_t culledNext = 0;

    // Vertices [first, first + count) as `mode`, or only their triangles that reach the clip.
    void drawArrays(GLenum mode, int first, int count)
    {
        // Draws come in the order they were culled, some more than once (the stroke's passes).
        for (size_t n = culledEnd - culledBegin, k = 0; k < n; ++k, ++culledNext) {
            if (culledNext >= culledEnd)
                culledNext = culledBegin;
            const CulledDraw& d = gl.culled[culledNext];
            if (d.first != first)
                continue;
            if (d.count < 0)
                break;
            if (d.count > 0 && d.strip)
                glDrawArrays(GL_TRIANGLE_STRIP, d.offset, d.count);
            else if (d.count > 0)
                glDrawElements(GL_TRIANGLES, d.count, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(size_t(d.offset) * sizeof(GLuint)));
            return;
        }
        glDrawArrays(mode, first, count);
    }

    // Program and uniforms of record `u`, with the texture of `image`; false when the
    // program is not to be had.
    bool use(int u, int image) { return use(gl.keys[size_t(u)], u, image); }

    bool use(const ProgramKey& key, int u, int image)
    {
        const Program* p = gl.program(key);
        if (!p)
            return false;
        if (p->id != boundProgram) {
            glUseProgram(p->id);
            glUniform2fv(p->viewSize, 1, gl.view);
            boundProgram = p->id;
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, gl.uniformBuffer, GLintptr(size_t(u) * gl.uniformStride),
                          sizeof(FragUniforms));
        const bool textured = key.kind == Kind::Image || key.kind == Kind::Glyphs;
        const Texture* tex = textured ? gl.findTexture(image) : nullptr;
        bindTexture(tex ? tex->tex : 0);
        return true;
    }

    void bindTexture(GLuint tex)
    {
        if (tex != boundTexture) {
            glBindTexture(GL_TEXTURE_2D, tex);
            boundTexture = tex;
        }
    }

    void setStencilMask(GLuint mask)
    {
        if (mask != stencilMask) {
            glStencilMask(mask);
            stencilMask = mask;
        }
    }

    void setStencilFunc(GLenum func, GLint ref, GLuint mask)
    {
        if (func != stencilFunc || ref != stencilRef || mask != stencilFuncMask) {
            glStencilFunc(func, ref, mask);
            stencilFunc = func;
            stencilRef = ref;
            stencilFuncMask = mask;
        }
    }

    const PathRange* pathsOf(const Call& call) const { return gl.paths.data() + call.pathOffset; }

    void fill(const Call& call)
    {
        const PathRange* paths = pathsOf(call);
        glEnable(GL_STENCIL_TEST);
        setStencilMask(0xff);
        setStencilFunc(GL_ALWAYS, 0, 0xff);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        if (use(call.uniformOffset, 0)) {
            glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
            glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
            glDisable(GL_CULL_FACE);
            if (call.stencilCount > 0)
                drawArrays(GL_TRIANGLES, call.stencilOffset, call.stencilCount);
            glEnable(GL_CULL_FACE);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (use(call.uniformOffset + 1, call.image)) {
            if (gl.flags & kAntialias) {
                setStencilFunc(GL_EQUAL, 0x00, 0xff);
                glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                for (int i = 0; i < call.pathCount; ++i)
                    if (paths[i].strokeCount > 0)
                        drawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
            }
            setStencilFunc(GL_NOTEQUAL, 0x0, 0xff);
            glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
            glDrawArrays(GL_TRIANGLE_STRIP, call.triangleOffset, call.triangleCount);
        } else {
            // The stencil still has to be put back.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            setStencilFunc(GL_NOTEQUAL, 0x0, 0xff);
            glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
            if (use(call.uniformOffset, 0))
                glDrawArrays(GL_TRIANGLE_STRIP, call.triangleOffset, call.triangleCount);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        glDisable(GL_STENCIL_TEST);
    }

    void convexFill(const Call& call)
    {
        if (!use(call.uniformOffset, call.image))
            return;
        const PathRange* paths = pathsOf(call);
        for (int i = 0; i < call.pathCount; ++i) {
            drawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
            if (paths[i].strokeCount > 0)
                drawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
        }
    }

    void strokes(const Call& call)
    {
        for (int i = 0; i < call.pathCount; ++i)
            if (pathsOf(call)[i].strokeCount > 0)
                drawArrays(GL_TRIANGLE_STRIP, pathsOf(call)[i].strokeOffset, pathsOf(call)[i].strokeCount);
    }

    // `clip`, when given, is the scissor the layer draws under, and `reach` where the call's
    // vertices are.
    void stroke(const Call& call, const Rect* clip = nullptr, const Rect* reach = nullptr)
    {
        if (!(gl.flags & kStencilStrokes)) {
            if (use(call.uniformOffset, call.image))
                strokes(call);
            return;
        }
        glEnable(GL_STENCIL_TEST);
        setStencilMask(0xff);
        // The stroke's body once, without overlap; then its antialiased edge; then the
        // stencil cleared again.
        setStencilFunc(GL_EQUAL, 0x0, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        if (use(call.uniformOffset + 1, call.image))
            strokes(call);
        setStencilFunc(GL_EQUAL, 0x00, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        if (use(call.uniformOffset, call.image))
            strokes(call);
        if (clip && reach) {
            // A clear of the rectangle costs llvmpipe less than setting up every triangle
            // once more; outside the stroke the stencil is 0 already.
            const Rect r = intersection(*clip, *reach);
            if (!r.empty()) {
                scissorTo(r, gl.layer.height);
                glClear(GL_STENCIL_BUFFER_BIT);
                scissorTo(*clip, gl.layer.height);
            }
            glDisable(GL_STENCIL_TEST);
            return;
        }
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        setStencilFunc(GL_ALWAYS, 0x0, 0xff);
        glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        // Colour is masked and nothing is discarded: the stencil program clears the same
        // pixels at a fraction of the cost.
        if (use(ProgramKey{}, call.uniformOffset, 0))
            strokes(call);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_STENCIL_TEST);
    }

    void triangles(const Call& call)
    {
        if (use(call.uniformOffset, call.image))
            drawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
    }
};

// Uploads `bytes` into `buffer`, growing its storage only when it is too small.
void upload(GLenum target, GLuint buffer, size_t& capacity, const void* data, size_t bytes)
{
    glBindBuffer(target, buffer);
    if (bytes > capacity) {
        capacity = std::max(bytes, capacity + capacity / 2);
        glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(target, 0, GLsizeiptr(bytes), data);
}

void clearFrame(Context& gl)
{
    gl.calls.clear();
    gl.paths.clear();
    gl.vertices.clear();
    gl.uniforms.clear();
    gl.keys.clear();
    gl.runOpen = gl.runMarked = gl.runBroken = false;
}

// Whether `call` may sample texels of `tex` updated since the last frame: for glyphs, where
// their texture coordinates fall; for an image paint, anywhere.
bool touchesUpdate(const Context& gl, const Call& call, const Texture& tex)
{
    const int* u = tex.updated;
    if (u[0] >= u[2] || u[1] >= u[3])
        return false;
    if (call.type != CallType::Triangles)
        return true;
    float s0 = 1e30f, t0 = 1e30f, s1 = -1e30f, t1 = -1e30f;
    for (int i = call.vertexBegin; i < call.vertexEnd; ++i) {
        const NVGvertex& v = gl.vertices[size_t(i)];
        s0 = std::min(s0, v.u);
        t0 = std::min(t0, v.v);
        s1 = std::max(s1, v.u);
        t1 = std::max(t1, v.v);
    }
    // A texel more on each side for the linear filter.
    return s0 * float(tex.width) - 1 < float(u[2]) && float(u[0]) < s1 * float(tex.width) + 1
        && t0 * float(tex.height) - 1 < float(u[3]) && float(u[1]) < t1 * float(tex.height) + 1;
}

// Each call's print; `scale` is device pixels per NanoVG unit.
Rect unite(const Rect& a, const Rect& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The pixels that vertices [begin, end) may touch, a pixel more on each side (a fragment is
// touched where its centre is covered); the whole layer when a vertex is not finite.
Rect pixelBounds(const Layer& layer, const NVGvertex* v, size_t begin, size_t end)
{
    if (begin >= end)
        return {};
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (size_t i = begin; i < end; ++i) {
        x0 = std::min(x0, v[i].x);
        y0 = std::min(y0, v[i].y);
        x1 = std::max(x1, v[i].x);
        y1 = std::max(y1, v[i].y);
    }
    const int width = layer.width, height = layer.height;
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
        return {0, 0, width, height};
    auto px = [&](float u, int limit, float round) {
        return int(std::clamp(std::floor(u * layer.scale + round), -1.0f, float(limit) + 1.0f));
    };
    return {std::max(px(x0, width, -1), 0), std::max(px(y0, height, -1), 0), std::min(px(x1, width, 2), width),
            std::min(px(y1, height, 2), height)};
}

// Whether a fragment of colour and alpha 0 (outside the scissor's mask) leaves the pixel
// as it was: then no pixel outside the scissor changes.
bool keepsWhereTransparent(const Call& call)
{
    auto keeps = [](GLenum f) { return f == GL_ONE || f == GL_ONE_MINUS_SRC_ALPHA || f == GL_ONE_MINUS_SRC_COLOR; };
    return keeps(call.blend[1]) && keeps(call.blend[3]);
}

// The pixels whose centres lie less than half a pixel outside box (frame units), where
// the scissor's mask is not 0; a finite box only.
Rect scissorPixels(const Layer& layer, const float* box)
{
    if (!std::all_of(box, box + 4, [](float v) { return std::isfinite(v); }))
        return {0, 0, layer.width, layer.height};
    auto px = [&](float u, bool up, int limit) {
        const double v = double(u) * layer.scale;
        return pixelEdge(up ? v + 0.01 : v - 0.01, up, limit);
    };
    return {px(box[0], false, layer.width), px(box[1], false, layer.height), px(box[2], true, layer.width),
            px(box[3], true, layer.height)};
}

void printCalls(Context& gl)
{
    Layer& layer = gl.layer;
    layer.current.clear();
    for (const Call& call : gl.calls) {
        uint64_t h = mix(uint64_t(call.type), uint64_t(call.image));
        h = mixBytes(h, call.blend, sizeof(call.blend));
        if (const Texture* tex = call.image ? gl.findTexture(call.image) : nullptr)
            h = mix(h, touchesUpdate(gl, call, *tex) ? gl.frameCount : 0);
        h = mixBytes(h, &gl.uniforms[size_t(call.uniformOffset)], sizeof(FragUniforms) * size_t(call.uniformCount));
        for (int i = 0; i < call.pathCount; ++i) {
            const PathRange& r = gl.paths[size_t(call.pathOffset + i)];
            h = mix(h, (uint64_t(uint32_t(r.fillCount)) << 32) | uint32_t(r.strokeCount));
        }
        h = mix(h, (uint64_t(uint32_t(call.stencilCount)) << 32) | uint32_t(call.triangleCount));
        const size_t n = size_t(call.vertexEnd - call.vertexBegin);
        const uint64_t shape = mix(h, n);
        h = mixBytes(shape, gl.vertices.data() + call.vertexBegin, n * sizeof(NVGvertex));
        const Rect reach = pixelBounds(layer, gl.vertices.data(), size_t(call.vertexBegin), size_t(call.vertexEnd));
        const Rect bounds = call.scissored && keepsWhereTransparent(call)
            ? intersection(reach, scissorPixels(layer, call.scissorBox))
            : reach;
        layer.current.push_back({h, shape, bounds, reach, call.type == CallType::ConvexFill, false, call.vertexBegin,
                                 call.vertexEnd});
    }
}

// The pixels where a call drawn like the last frame's, with only some vertices moved, may
// differ from it: around every vertex that moved, in both frames, the vertices of every
// primitive that uses it. Strips use a vertex in the two triangles on either side of it,
// trapezoids and glyph quads in their group of six or three: six vertices either way cover
// them all. A convex fill's fan shares its first vertex with every triangle, so it is
// changed whole.
Rect movedPixels(const Layer& layer, const CallPrint& old, const CallPrint& now, const NVGvertex* vertices)
{
    if (now.convex)
        return unite(old.bounds, now.bounds);
    constexpr int kReach = 6;
    const NVGvertex* a = layer.previousVertices.data() + old.vertexBegin;
    const NVGvertex* b = vertices + now.vertexBegin;
    const int n = now.vertexEnd - now.vertexBegin;
    Rect moved;
    for (int k = 0; k < n;) {
        if (std::memcmp(&a[k], &b[k], sizeof(NVGvertex)) == 0) {
            ++k;
            continue;
        }
        // A run of moved vertices, and the reach around it.
        int end = k + 1;
        while (end < n && std::memcmp(&a[end], &b[end], sizeof(NVGvertex)) != 0)
            ++end;
        const auto lo = size_t(std::max(k - kReach, 0)), hi = size_t(std::min(end + kReach, n));
        for (const Rect& r : {pixelBounds(layer, a, lo, hi), pixelBounds(layer, b, lo, hi)})
            moved = moved.empty() ? r : r.empty() ? moved : unite(moved, r);
        k = end;
    }
    return moved;
}

bool samePrint(const CallPrint& a, const CallPrint& b)
{
    return a.hash == b.hash && a.bounds.x0 == b.bounds.x0 && a.bounds.y0 == b.bounds.y0 && a.bounds.x1 == b.bounds.x1
        && a.bounds.y1 == b.bounds.y1;
}

long area(const Rect& r) { return r.empty() ? 0 : long(r.x1 - r.x0) * long(r.y1 - r.y0); }

// Adds `r` to the damage, merging rectangles while their union costs little more than the
// two: every rectangle submits again every call that meets it.
void addDamage(std::vector<Rect>& damage, Rect r)
{
    constexpr long kSlack = 32 * 32;
    if (r.empty())
        return;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < damage.size(); ++i) {
            const Rect u = unite(damage[i], r);
            if (area(u) <= area(damage[i]) + area(r) + kSlack) {
                r = u;
                damage.erase(damage.begin() + std::ptrdiff_t(i));
                merged = true;
                break;
            }
        }
    }
    damage.push_back(r);
}

// The rectangles to draw again: the bounds of the calls of this frame and of the last one
// that are not matched in order. Answers whether a rectangle of a call drawn before the
// scrolling run meets `run`: the run's pixels as they stood then are stale there.
bool findDamage(Layer& layer, const NVGvertex* vertices, const std::vector<CallPrint>& current,
                const std::vector<CallPrint>& old, const Rect& run)
{
    constexpr size_t kLookAhead = 64;  // how far a call may have moved in the list
    layer.damage.clear();
    bool underRun = false;
    auto add = [&](const CallPrint& call, const Rect& r) {
        underRun = underRun || (call.beforeRun && r.meets(run));
        addDamage(layer.damage, r);
    };
    size_t next = 0;
    for (const CallPrint& call : current) {
        const size_t end = std::min(old.size(), next + kLookAhead);
        size_t k = next;
        while (k < end && !samePrint(old[k], call))
            ++k;
        if (k == end) {
            // The call that stood here, drawn the same way with some vertices moved: only
            // around those.
            if (next < old.size() && old[next].shape == call.shape) {
                const Rect moved = movedPixels(layer, old[next], call, vertices);
                add(call, moved);
                add(old[next], moved);
                ++next;
            } else {
                add(call, call.bounds);
            }
            continue;
        }
        for (; next < k; ++next)
            add(old[next], old[next].bounds);
        next = k + 1;
    }
    for (; next < old.size(); ++next)
        add(old[next], old[next].bounds);
    // Past a few rectangles, one is cheaper.
    if (layer.damage.size() > 8) {
        Rect all = layer.damage.front();
        for (const Rect& r : layer.damage)
            all = unite(all, r);
        layer.damage.assign(1, all);
    }
    return underRun;
}

// Colour storage for `colour`, attached with `depthStencil` to `framebuffer`, which stays
// bound; whether it is complete.
bool attach(GLuint framebuffer, GLuint colour, GLuint depthStencil, int width, int height)
{
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool allocateLayer(Layer& layer, int width, int height)
{
    if (!layer.framebuffer) {
        glGenFramebuffers(1, &layer.framebuffer);
        glGenRenderbuffers(1, &layer.colour);
        glGenRenderbuffers(1, &layer.depthStencil);
        glGenFramebuffers(1, &layer.snapshotFramebuffer);
        glGenRenderbuffers(1, &layer.snapshot);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, layer.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    // The snapshot shares the layer's stencil, which is cleared wherever either draws.
    if (!attach(layer.snapshotFramebuffer, layer.snapshot, layer.depthStencil, width, height)
        || !attach(layer.framebuffer, layer.colour, layer.depthStencil, width, height))
        return false;
    layer.run = ScrollRun{};
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xffffffff);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    layer.width = width;
    layer.height = height;
    return true;
}

void deleteLayer(Layer& layer)
{
    if (layer.framebuffer) {
        glDeleteFramebuffers(1, &layer.framebuffer);
        glDeleteRenderbuffers(1, &layer.colour);
        glDeleteRenderbuffers(1, &layer.depthStencil);
        glDeleteFramebuffers(1, &layer.snapshotFramebuffer);
        glDeleteRenderbuffers(1, &layer.snapshot);
    }
    layer = Layer{};
}

void setUpState()
{
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xffffffff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_ALWAYS, 0, 0xffffffff);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void uploadFrame(Context& gl)
{
    // Records laid out at the driver's binding alignment.
    gl.staging.resize(gl.uniforms.size() * gl.uniformStride);
    for (size_t i = 0; i < gl.uniforms.size(); ++i)
        std::memcpy(gl.staging.data() + i * gl.uniformStride, &gl.uniforms[i], sizeof(FragUniforms));
    upload(GL_UNIFORM_BUFFER, gl.uniformBuffer, gl.uniformCapacity, gl.staging.data(), gl.staging.size());

    glBindVertexArray(gl.vertexArray);
    upload(GL_ARRAY_BUFFER, gl.vertexBuffer, gl.vertexCapacity, gl.vertices.data(),
           gl.vertices.size() * sizeof(NVGvertex));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(NVGvertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(NVGvertex),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
}

// Whether the triangle may cover the centre of a pixel in `clip`; scale is device pixels per unit.
bool reaches(const NVGvertex& a, const NVGvertex& b, const NVGvertex& c, float scale, const Rect& clip)
{
    if (!std::isfinite(a.x + b.x + c.x + a.y + b.y + c.y))
        return true;
    const float x0 = std::min({a.x, b.x, c.x}) * scale, x1 = std::max({a.x, b.x, c.x}) * scale;
    const float y0 = std::min({a.y, b.y, c.y}) * scale, y1 = std::max({a.y, b.y, c.y}) * scale;
    return x0 - 1 < float(clip.x1) && x1 + 1 > float(clip.x0) && y0 - 1 < float(clip.y1) && y1 + 1 > float(clip.y0);
}

// The triangles of a draw that reach `clip`, as a list in the order and with the vertex
// order llvmpipe gives a strip's or fan's triangles (a strip's odd ones with their first two
// swapped, which keeps their facing), so each is rasterised as it would be in the whole draw.
// A strip with a vertex outside the view is clipped on another path in llvmpipe, whose
// triangles fall on a few pixels differently when the strip is cut short or made a list; it
// keeps the same pixels only with its head left off, from an even triangle on.
void cullDraw(Context& gl, GLenum mode, int first, int count, const Rect& clip)
{
    const NVGvertex* v = gl.vertices.data() + first;
    const float s = gl.layer.scale;
    auto inView = [&](const NVGvertex& p) { return p.x >= 0 && p.x <= gl.view[0] && p.y >= 0 && p.y <= gl.view[1]; };
    if (mode == GL_TRIANGLE_STRIP && !std::all_of(v, v + count, inView)) {
        int t0 = 0;
        while (t0 + 2 < count && !reaches(v[t0], v[t0 + 1], v[t0 + 2], s, clip))
            ++t0;
        t0 &= ~1;
        if (t0 + 2 >= count)
            gl.culled.push_back({first, 0, 0});
        else
            gl.culled.push_back({first, first + t0, t0 == 0 ? -1 : count - t0, true});
        return;
    }
    const size_t begin = gl.indices.size();
    int triangles = 0;
    auto add = [&](int i, int j, int k) {
        ++triangles;
        if (reaches(v[i], v[j], v[k], s, clip))
            gl.indices.insert(gl.indices.end(), {GLuint(first + i), GLuint(first + j), GLuint(first + k)});
    };
    if (mode == GL_TRIANGLES) {
        for (int t = 0; t + 2 < count; t += 3)
            add(t, t + 1, t + 2);
    } else if (mode == GL_TRIANGLE_STRIP) {
        for (int t = 0; t + 2 < count; ++t)
            (t & 1) ? add(t + 1, t, t + 2) : add(t, t + 1, t + 2);
    } else {
        for (int t = 1; t + 1 < count; ++t)
            add(0, t, t + 1);
    }
    int kept = int(gl.indices.size() - begin);
    if (kept == 3 * triangles) {
        gl.indices.resize(begin);  // the draw as it is costs less
        kept = -1;
    }
    gl.culled.push_back({first, int(begin), kept});
}

// Every strip, fan and list of `call`, culled to `clip`; the cover of a stencil fill is two
// triangles and stays whole.
void cullCall(Context& gl, const Call& call, const Rect& clip)
{
    for (int i = 0; i < call.pathCount; ++i) {
        const PathRange& r = gl.paths[size_t(call.pathOffset + i)];
        if (r.fillCount > 0)
            cullDraw(gl, GL_TRIANGLE_FAN, r.fillOffset, r.fillCount, clip);
        if (r.strokeCount > 0)
            cullDraw(gl, GL_TRIANGLE_STRIP, r.strokeOffset, r.strokeCount, clip);
    }
    if (call.stencilCount > 0)
        cullDraw(gl, GL_TRIANGLES, call.stencilOffset, call.stencilCount, clip);
    if (call.type == CallType::Triangles)
        cullDraw(gl, GL_TRIANGLES, call.triangleOffset, call.triangleCount, clip);
}

// The calls [from, to) that meet `clip` (all of them without one), in order. Under a clip
// only their triangles that reach it are sent: llvmpipe sets up and bins every triangle
// drawn, whatever the scissor, and a strip at the run's edge would pay for the whole trace.
void drawCalls(Context& gl, const Rect* clip, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, gl.calls.size());
    if (clip && gl.cull) {
        gl.indices.clear();
        gl.culled.clear();
        gl.culledOf.assign(to > from ? to - from + 1 : 1, 0);
        for (size_t i = from; i < to; ++i) {
            if (gl.layer.current[i].bounds.meets(*clip))
                cullCall(gl, gl.calls[i], *clip);
            gl.culledOf[i - from + 1] = gl.culled.size();
        }
        if (!gl.indices.empty())
            upload(GL_ELEMENT_ARRAY_BUFFER, gl.indexBuffer, gl.indexCapacity, gl.indices.data(),
                   gl.indices.size() * sizeof(GLuint));
    }
    Drawer draw{gl};
    GLenum blend[4] = {GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM};
    for (size_t i = from; i < to; ++i) {
        const Call& call = gl.calls[i];
        if (clip && !gl.layer.current[i].bounds.meets(*clip))
            continue;
        if (clip && gl.cull) {
            draw.culledBegin = draw.culledNext = gl.culledOf[i - from];
            draw.culledEnd = gl.culledOf[i - from + 1];
        }
        if (!std::equal(std::begin(blend), std::end(blend), std::begin(call.blend))) {
            std::copy(std::begin(call.blend), std::end(call.blend), blend);
            glBlendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
        }
        switch (call.type) {
        case CallType::Fill: draw.fill(call); break;
        case CallType::ConvexFill: draw.convexFill(call); break;
        case CallType::Stroke:
            draw.stroke(call, clip, clip ? &gl.layer.current[i].reach : nullptr);
            break;
        case CallType::Triangles: draw.triangles(call); break;
        }
    }
}

void tearDownState()
{
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// This frame's scrolling run in device pixels; not present without a whole, finite mark.
ScrollRun markedRun(const Context& gl)
{
    ScrollRun run;
    const Layer& layer = gl.layer;
    const ZRScrollRegion& r = gl.runRegion;
    const float lengths[7] = {r.left, r.top, r.right, r.bottom, r.keepLeft, r.keepRight, r.settled};
    if (!gl.runMarked || gl.runOpen || gl.runBroken
        || !std::all_of(std::begin(lengths), std::end(lengths), [](float u) { return std::isfinite(u); }))
        return run;
    const double s = layer.scale;
    auto pixel = [&](float u, bool up, int limit) { return pixelEdge(double(u) * s, up, limit); };
    run.region = {pixel(r.left, false, layer.width), pixel(r.top, false, layer.height),
                  pixel(r.right, true, layer.width), pixel(r.bottom, true, layer.height)};
    if (run.region.empty() || std::abs(r.offset) > (int64_t(1) << 52))
        return run;
    run.present = true;
    run.begin = gl.runBegin;
    run.end = gl.runEnd;
    run.keepLeft = pixel(r.keepLeft, true, layer.width);
    run.keepRight = pixel(r.keepRight, false, layer.width);
    run.offset = r.offset;
    run.settled = int64_t(std::clamp(std::floor(double(r.settled) * s), -1e9, 1e9)) + r.offset;
    run.look = r.look;
    return run;
}

// This frame's run is the last frame's run, with the same look, over the same region, in
// the layer as it was.
bool runContinues(const Layer& layer, const ScrollRun& run)
{
    const ScrollRun& old = layer.run;
    const Rect& r = run.region;
    return layer.valid && run.present && old.present && old.look == run.look && old.region.x0 == r.x0
        && old.region.y0 == r.y0 && old.region.x1 == r.x1 && old.region.y1 == r.y1;
}

// The columns of this frame's run that are the last frame's run moved left by `shift`;
// empty when there are none.
Rect keptColumns(const Layer& layer, const ScrollRun& run, int64_t shift)
{
    const ScrollRun& old = layer.run;
    const Rect& r = run.region;
    if (!runContinues(layer, run) || shift < 0 || shift >= r.x1 - r.x0)
        return {};
    const int64_t x0 = std::max({int64_t(run.keepLeft), int64_t(old.keepLeft) - shift, int64_t(r.x0)});
    const int64_t x1 = std::min({int64_t(run.keepRight), int64_t(old.keepRight) - shift, old.settled - run.offset,
                                 int64_t(r.x1) - shift});
    if (x0 >= x1)
        return {};
    return {int(x0), r.y0, int(x1), r.y1};
}

// `prints` without the run's calls, those before it flagged.
void outsideRun(std::vector<CallPrint>& out, const std::vector<CallPrint>& prints, const ScrollRun& run)
{
    out.clear();
    for (size_t i = 0; i < prints.size(); ++i) {
        if (run.present && int(i) >= run.begin && int(i) < run.end)
            continue;
        out.push_back(prints[i]);
        out.back().beforeRun = run.present && int(i) < run.begin;
    }
}

// Without a scissor, which would take llvmpipe off its plain copy.
void blitRect(const Rect& from, const Rect& to, int height)
{
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(from.x0, height - from.y1, from.x1, height - from.y0, to.x0, height - to.y1, to.x1,
                      height - to.y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_SCISSOR_TEST);
}

// `r` drawn again from what the read framebuffer (the caller's) holds there, with the calls
// before `to` that meet it.
void drawAnew(Context& gl, const Rect& r, int height, size_t to)
{
    scissorTo(r, height);
    blitRect(r, r, height);
    // NanoVG may leave stencil behind where a path's fill reaches past its bounds; a
    // caller's framebuffer is cleared every frame, and so is ours where it draws.
    glClear(GL_STENCIL_BUFFER_BIT);
    drawCalls(gl, &r, 0, to);
}

// The run's region into the layer: the kept columns moved from the snapshot, the rest drawn
// from the caller's pixels up to the run's last call; then the snapshot taken, and the calls
// after the run drawn over the region. Reads from `target` when done.
void drawRun(Context& gl, const ScrollRun& run, const Rect& keep, int64_t shift, GLuint target, int height)
{
    Layer& layer = gl.layer;
    const Rect& r = run.region;
    if (!keep.empty()) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, layer.snapshotFramebuffer);
        blitRect({keep.x0 + int(shift), keep.y0, keep.x1 + int(shift), keep.y1}, keep, height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    }
    const Rect strips[2] = {keep.empty() ? r : Rect{r.x0, r.y0, keep.x0, r.y1},
                            keep.empty() ? Rect{} : Rect{keep.x1, r.y0, r.x1, r.y1}};
    for (const Rect& strip : strips) {
        if (strip.empty())
            continue;
        drawAnew(gl, strip, height, size_t(run.end));
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, layer.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer.snapshotFramebuffer);
    scissorTo(r, height);
    blitRect(r, r, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer.framebuffer);
    glClear(GL_STENCIL_BUFFER_BIT);
    drawCalls(gl, &r, size_t(run.end));
}

// The snapshot of a run that has not moved, drawn again where the layer was: up to the
// run's last call.
void followInSnapshot(Context& gl, const ScrollRun& run, int height)
{
    Layer& layer = gl.layer;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer.snapshotFramebuffer);
    for (const Rect& d : layer.damage) {
        const Rect part = intersection(d, run.region);
        if (part.empty())
            continue;
        drawAnew(gl, part, height, size_t(run.end));
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer.framebuffer);
}

// The frame through the layer; false when the layer cannot be had (the caller then draws
// straight into its framebuffer).
bool flushThroughLayer(Context& gl)
{
    GLint target = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    Layer& layer = gl.layer;
    if (viewport[0] != 0 || viewport[1] != 0 || width <= 0 || height <= 0 || !(gl.view[0] > 0))
        return false;
    if (width != layer.width || height != layer.height || !layer.framebuffer) {
        layer.valid = false;
        if (!allocateLayer(layer, width, height)) {
            deleteLayer(layer);
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
            return false;
        }
    }
    const float scale = float(width) / gl.view[0];
    if (scale != layer.scale)
        layer.valid = false;  // the last frame's vertices are in other units
    layer.scale = scale;
    printCalls(gl);
    // A run that has not moved is compared call by call like the rest, and its snapshot
    // follows the layer where that draws; one that moved is drawn from its snapshot.
    const ScrollRun run = markedRun(gl);
    const int64_t shift = run.offset - layer.run.offset;
    bool still = runContinues(layer, run) && shift == 0;
    const Rect whole{0, 0, width, height};
    if (still) {
        // Unless that draws much of the region again: a new bucket renumbers the traces'
        // vertices, and the run is then cheaper moved by nothing.
        findDamage(layer, gl.vertices.data(), layer.current, layer.previous, {});
        long inRun = 0;
        for (const Rect& d : layer.damage)
            inRun += area(intersection(d, run.region));
        still = 3 * inRun <= area(run.region);
    }
    const bool moved = run.present && !still;
    Rect keep = moved ? keptColumns(layer, run, shift) : Rect{};
    if (!layer.valid) {
        layer.damage.assign(1, whole);
    } else if (moved) {
        outsideRun(layer.currentOutsideRun, layer.current, run);
        outsideRun(layer.previousOutsideRun, layer.previous, layer.run);
        if (findDamage(layer, gl.vertices.data(), layer.currentOutsideRun, layer.previousOutsideRun, run.region))
            keep = {};
    } else if (!still) {
        findDamage(layer, gl.vertices.data(), layer.current, layer.previous, {});
    }
    layer.valid = true;

    // A moved run first; then each rectangle in turn: what the caller's framebuffer holds
    // there, then every call that meets it. Rectangles may overlap; the later one puts the
    // overlap back first.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(target));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer.framebuffer);
    if (run.present || !layer.damage.empty()) {
        setUpState();
        uploadFrame(gl);
        glEnable(GL_SCISSOR_TEST);
        glClearStencil(0);
        if (moved)
            drawRun(gl, run, keep, shift, GLuint(target), height);
        gl.movedRuns += !keep.empty();
        for (const Rect& r : layer.damage)
            drawAnew(gl, r, height, SIZE_MAX);
        if (still)
            followInSnapshot(gl, run, height);
        tearDownState();
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, layer.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target));
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    std::swap(layer.previous, layer.current);
    std::swap(layer.previousVertices, gl.vertices);  // gl.vertices is cleared next
    layer.run = run;
    for (Texture& t : gl.textures)
        std::fill(std::begin(t.updated), std::end(t.updated), 0);
    return true;
}

void renderFlush(void* uptr)
{
    auto& gl = *static_cast<Context*>(uptr);
    ++gl.frameCount;
    if (gl.keepLayer ? !flushThroughLayer(gl) : !gl.calls.empty()) {
        gl.layer.valid = false;
        if (!gl.calls.empty()) {
            setUpState();
            uploadFrame(gl);
            drawCalls(gl, nullptr);
            tearDownState();
        }
    }
    clearFrame(gl);
}

// [SECTION] the NVGparams table

int renderCreate(void* uptr, void*)
{
    auto& gl = *static_cast<Context*>(uptr);
    // The gradient program is the one every frame needs: without it there is no back end.
    ProgramKey gradient;
    gradient.kind = Kind::Gradient;
    if (!gl.program(gradient) || !gl.program(ProgramKey{}))
        return 0;
    glGenVertexArrays(1, &gl.vertexArray);
    glGenBuffers(1, &gl.vertexBuffer);
    glGenBuffers(1, &gl.uniformBuffer);
    glGenBuffers(1, &gl.indexBuffer);
    GLint align = 4;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    const auto a = size_t(std::max(align, 1));
    gl.uniformStride = (sizeof(FragUniforms) + a - 1) / a * a;
    glFinish();
    return 1;
}

void setTextureParameters(const Texture& t)
{
    const bool nearest = t.flags & NVG_IMAGE_NEAREST;
    if (t.flags & NVG_IMAGE_GENERATE_MIPMAPS)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    else
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (t.flags & NVG_IMAGE_REPEATX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (t.flags & NVG_IMAGE_REPEATY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

// Source format of NanoVG's texture types; RGB ones are stored as RGBA.
GLenum sourceFormat(int type)
{
    switch (type) {
    case NVG_TEXTURE_ALPHA: return GL_RED;
    case NVG_TEXTURE_BGR: return GL_BGR;
    case NVG_TEXTURE_BGRA: return GL_BGRA;
    case NVG_TEXTURE_RGB: return GL_RGB;
    default: return GL_RGBA;
    }
}

void setUnpack(int rowLength, int x, int y)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
}

int renderCreateTexture(void* uptr, int type, int w, int h, int imageFlags, const unsigned char* data)
{
    auto& gl = *static_cast<Context*>(uptr);
    if (w <= 0 || h <= 0)
        return 0;
    auto slot = std::find_if(gl.textures.begin(), gl.textures.end(), [](const Texture& t) { return t.id == 0; });
    if (slot == gl.textures.end())
        slot = gl.textures.insert(gl.textures.end(), Texture{});
    Texture& t = *slot;
    t.id = ++gl.nextTextureId;
    t.width = w;
    t.height = h;
    t.type = type;
    t.flags = imageFlags;
    glGenTextures(1, &t.tex);
    glBindTexture(GL_TEXTURE_2D, t.tex);
    setUnpack(w, 0, 0);
    const GLint internal = type == NVG_TEXTURE_ALPHA ? GL_RED : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, sourceFormat(type), GL_UNSIGNED_BYTE, data);
    setTextureParameters(t);
    setUnpack(0, 0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (imageFlags & NVG_IMAGE_GENERATE_MIPMAPS)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t.id;
}

int renderDeleteTexture(void* uptr, int image)
{
    auto& gl = *static_cast<Context*>(uptr);
    Texture* t = gl.findTexture(image);
    if (!t)
        return 0;
    glDeleteTextures(1, &t->tex);
    *t = Texture{};
    return 1;
}

int renderUpdateTexture(void* uptr, int image, int x, int y, int w, int h, const unsigned char* data)
{
    auto& gl = *static_cast<Context*>(uptr);
    Texture* t = gl.findTexture(image);
    if (!t)
        return 0;
    glBindTexture(GL_TEXTURE_2D, t->tex);
    setUnpack(t->width, x, y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, sourceFormat(t->type), GL_UNSIGNED_BYTE, data);
    setUnpack(0, 0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (t->flags & NVG_IMAGE_GENERATE_MIPMAPS)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    int* u = t->updated;
    if (t->flags & NVG_IMAGE_GENERATE_MIPMAPS) {
        x = y = 0;  // every level changes
        w = t->width;
        h = t->height;
    }
    if (u[0] >= u[2] || u[1] >= u[3]) {
        u[0] = x, u[1] = y, u[2] = x + w, u[3] = y + h;
    } else {
        u[0] = std::min(u[0], x), u[1] = std::min(u[1], y), u[2] = std::max(u[2], x + w), u[3] = std::max(u[3], y + h);
    }
    return 1;
}

int renderGetTextureSize(void* uptr, int image, int* w, int* h)
{
    auto& gl = *static_cast<Context*>(uptr);
    const Texture* t = gl.findTexture(image);
    if (!t)
        return 0;
    *w = t->width;
    *h = t->height;
    return 1;
}

void renderViewport(void* uptr, float width, float height, float)
{
    auto& gl = *static_cast<Context*>(uptr);
    gl.view[0] = width;
    gl.view[1] = height;
}

void renderCancel(void* uptr) { clearFrame(*static_cast<Context*>(uptr)); }

void renderDelete(void* uptr)
{
    auto* gl = static_cast<Context*>(uptr);
    if (!gl)
        return;
    for (Program& p : gl->programs)
        if (p.id)
            glDeleteProgram(p.id);
    for (Texture& t : gl->textures)
        if (t.tex)
            glDeleteTextures(1, &t.tex);
    if (gl->vertexBuffer)
        glDeleteBuffers(1, &gl->vertexBuffer);
    if (gl->uniformBuffer)
        glDeleteBuffers(1, &gl->uniformBuffer);
    if (gl->indexBuffer)
        glDeleteBuffers(1, &gl->indexBuffer);
    if (gl->vertexArray)
        glDeleteVertexArrays(1, &gl->vertexArray);
    deleteLayer(gl->layer);
    delete gl;
}

}  // namespace

NVGcontext* createContext(int flags)
{
    auto* gl = new Context;
    gl->flags = flags;
    NVGparams params{};
    params.userPtr = gl;
    params.edgeAntiAlias = (flags & kAntialias) ? 1 : 0;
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
    // On failure NanoVG calls renderDelete, which frees gl.
    return nvgCreateInternal(&params, nullptr);
}

void deleteContext(NVGcontext* vg)
{
    if (vg)
        nvgDeleteInternal(vg);
}

namespace {

// Ours, or null for another back end's context.
Context* ourContext(NVGcontext* vg)
{
    NVGparams* params = vg ? nvgInternalParams(vg) : nullptr;
    return params && params->renderFlush == renderFlush ? static_cast<Context*>(params->userPtr) : nullptr;
}

}  // namespace

void keepLayer(NVGcontext* vg, bool keep)
{
    if (Context* gl = ourContext(vg))
        gl->keepLayer = keep;
}

void cullToClip(NVGcontext* vg, bool cull)
{
    if (Context* gl = ourContext(vg))
        gl->cull = cull;
}

void redrawAll(NVGcontext* vg)
{
    if (Context* gl = ourContext(vg))
        gl->layer.valid = false;
}

long movedRuns(NVGcontext* vg)
{
    const Context* gl = ourContext(vg);
    return gl ? gl->movedRuns : 0;
}

void markScroll(NVGcontext* vg, const ZRScrollRegion* region)
{
    Context* gl = ourContext(vg);
    if (!gl)
        return;
    const int at = int(gl->calls.size());
    if (!region) {
        gl->runBroken = gl->runBroken || gl->runMarked;
        gl->runOpen = gl->runMarked = true;
        gl->runBegin = at;
    } else if (gl->runOpen) {
        gl->runOpen = false;
        gl->runEnd = at;
        gl->runRegion = *region;
    } else {
        gl->runBroken = true;
    }
}

}  // namespace corvane::view::gl
