// Our NanoVG back end over OpenGL 3.3 core. It draws what NanoVG's own GL3 back end draws,
// pixel for pixel, with the same geometry, uniforms and fragment arithmetic, but is built
// for software rasterisers, where every fragment runs the whole shader:
// - one small program per paint kind (gradient, image, stencil, glyphs), per texture kind and
//   with or without scissor, instead of one shader that branches per fragment; under
//   llvmpipe every branch of a uniform `if` runs for every fragment, which made the shared
//   shader cost twice the panel's frame;
// - no `discard` except in the one pass that needs it (the stroke base of stencil strokes);
// - vertex and uniform buffers that keep their storage and grow, instead of new storage
//   every frame (page faults and copies were a quarter of the frame on llvmpipe).
//
// [SECTION] shaders and programs
// [SECTION] the context: textures, calls, uniforms
// [SECTION] recording calls
// [SECTION] drawing a frame
// [SECTION] the NVGparams table
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "view/gl/NanoVGGL3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::view::gl {

namespace {

// [SECTION] shaders and programs

// What a fragment computes; the numbers are NanoVG's shader types.
enum class Kind : int { Gradient = 0, Image = 1, Stencil = 2, Glyphs = 3 };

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
#if KIND == 0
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
constexpr int kProgramCount = 4 * 3 * 2 * 2;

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
    int uniformOffset = 0;  // index of the first of the call's uniform records
    GLenum blend[4] = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
};

struct Context {
    int flags = 0;
    std::array<Program, kProgramCount> programs{};
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint uniformBuffer = 0;
    size_t vertexCapacity = 0;   // bytes of vertexBuffer's storage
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

// The paths' fill and fringe vertices, appended; the index past them.
int appendPaths(Context& gl, Call& call, const NVGpath* paths, int npaths)
{
    call.pathOffset = int(gl.paths.size());
    call.pathCount = npaths;
    for (int i = 0; i < npaths; ++i) {
        const NVGpath& path = paths[i];
        PathRange range;
        if (path.nfill > 0) {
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
    return int(gl.vertices.size());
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
    Call call;
    call.image = paint->image;
    setBlend(call, op);
    const bool convex = npaths == 1 && paths[0].convex;
    call.type = convex ? CallType::ConvexFill : CallType::Fill;
    appendPaths(gl, call, paths, npaths);
    bool ok;
    if (!convex) {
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
        gl.calls.push_back(call);
    else
        dropCall(gl, p0, v0, u0);
}

void renderStroke(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor, float fringe,
                  float strokeWidth, const NVGpath* paths, int npaths)
{
    auto& gl = *static_cast<Context*>(uptr);
    const size_t p0 = gl.paths.size(), v0 = gl.vertices.size(), u0 = gl.uniforms.size();
    Call call;
    call.type = CallType::Stroke;
    call.image = paint->image;
    setBlend(call, op);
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
        gl.calls.push_back(call);
    else
        dropCall(gl, p0, v0, u0);
}

void renderTriangles(void* uptr, NVGpaint* paint, NVGcompositeOperationState op, NVGscissor* scissor,
                     const NVGvertex* verts, int nverts, float fringe)
{
    auto& gl = *static_cast<Context*>(uptr);
    const size_t p0 = gl.paths.size(), v0 = gl.vertices.size(), u0 = gl.uniforms.size();
    Call call;
    call.type = CallType::Triangles;
    call.image = paint->image;
    setBlend(call, op);
    call.triangleOffset = int(gl.vertices.size());
    call.triangleCount = nverts;
    gl.vertices.insert(gl.vertices.end(), verts, verts + nverts);
    call.uniformOffset = allocUniforms(gl, 1);
    const auto u = size_t(call.uniformOffset);
    bool ok = convertPaint(gl, gl.uniforms[u], gl.keys[u], *paint, *scissor, 1.0f, fringe, -1.0f);
    gl.uniforms[u].type = int(Kind::Glyphs);
    gl.keys[u].kind = Kind::Glyphs;
    if (ok)
        gl.calls.push_back(call);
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
        const Texture* tex = key.kind == Kind::Stencil || key.kind == Kind::Gradient ? nullptr
                                                                                    : gl.findTexture(image);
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
            for (int i = 0; i < call.pathCount; ++i)
                glDrawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
            glEnable(GL_CULL_FACE);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (use(call.uniformOffset + 1, call.image)) {
            if (gl.flags & kAntialias) {
                setStencilFunc(GL_EQUAL, 0x00, 0xff);
                glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                for (int i = 0; i < call.pathCount; ++i)
                    if (paths[i].strokeCount > 0)
                        glDrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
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
            glDrawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
            if (paths[i].strokeCount > 0)
                glDrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
        }
    }

    void strokes(const Call& call)
    {
        for (int i = 0; i < call.pathCount; ++i)
            if (pathsOf(call)[i].strokeCount > 0)
                glDrawArrays(GL_TRIANGLE_STRIP, pathsOf(call)[i].strokeOffset, pathsOf(call)[i].strokeCount);
    }

    void stroke(const Call& call)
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
            glDrawArrays(GL_TRIANGLES, call.triangleOffset, call.triangleCount);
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
}

void renderFlush(void* uptr)
{
    auto& gl = *static_cast<Context*>(uptr);
    if (gl.calls.empty()) {
        clearFrame(gl);
        return;
    }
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

    Drawer draw{gl};
    GLenum blend[4] = {GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM};
    for (const Call& call : gl.calls) {
        if (!std::equal(std::begin(blend), std::end(blend), std::begin(call.blend))) {
            std::copy(std::begin(call.blend), std::end(call.blend), blend);
            glBlendFuncSeparate(blend[0], blend[1], blend[2], blend[3]);
        }
        switch (call.type) {
        case CallType::Fill: draw.fill(call); break;
        case CallType::ConvexFill: draw.convexFill(call); break;
        case CallType::Stroke: draw.stroke(call); break;
        case CallType::Triangles: draw.triangles(call); break;
        }
    }

    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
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
    if (gl->vertexArray)
        glDeleteVertexArrays(1, &gl->vertexArray);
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

}  // namespace corvane::view::gl
