/*
 * Draws NanoVG frames into an offscreen framebuffer and copies the pixels back to memory. create()
 * builds things in the order they depend on each other: the shared display, a context, the GL
 * names, their storage, then NanoVG. A frame runs from beginFrame through the caller's drawing to
 * endFrame, and readImage then fetches the result. A resize belongs between frames, since
 * beginFrame takes the viewport and the NanoVG frame size from the stored dimensions.
 */
#include "view/linux/HeadlessRenderer.h"

#include "view/gl/NanoVGGL3.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace corvane::view {

namespace {

// Compares whole space-separated words, so a name that is only the start of a longer extension
// does not match. A null list counts as having no extensions.
bool hasExtension(const char* list, std::string_view name)
{
    if (!list)
        return false;
    for (std::string_view rest = list; !rest.empty();) {
        const size_t end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// EGL has one surfaceless display per process. It is initialised on first use and kept for
// the process's life: every renderer shares it, later renderers skip loading the driver, and
// Mesa 22.3 leaks on eglTerminate (LeakSanitizer: 128 bytes in the unloaded driver).
EGLDisplay surfacelessDisplay()
{
    // The static initialiser runs once even with several threads, and a failure is kept too: later
    // calls get EGL_NO_DISPLAY without another try.
    static const EGLDisplay display = [] {
        if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
            return EGL_NO_DISPLAY;
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr))
            return EGL_NO_DISPLAY;
        // create() makes its context without a config and makeCurrent() binds it without a
        // surface; these two extensions permit that.
        const char* extensions = eglQueryString(d, EGL_EXTENSIONS);
        if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")
            || !hasExtension(extensions, "EGL_KHR_no_config_context"))
            return EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

}  // namespace

HeadlessRenderer::HeadlessRenderer(void* context) : context_(context) {}

std::unique_ptr<HeadlessRenderer> HeadlessRenderer::create(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API))
        return nullptr;
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3,
        EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return nullptr;

    // From here the renderer owns the context, so the early returns below release it through the
    // destructor.
    std::unique_ptr<HeadlessRenderer> renderer(new HeadlessRenderer(context));
    if (!renderer->makeCurrent())
        return nullptr;
    glGenFramebuffers(1, &renderer->framebuffer_);
    glGenRenderbuffers(1, &renderer->colour_);
    glGenRenderbuffers(1, &renderer->depthStencil_);
    if (!renderer->allocate(width, height))
        return nullptr;
    renderer->vg_ = gl::createContext(gl::kAntialias | gl::kStencilStrokes);
    if (!renderer->vg_)
        return nullptr;
    gl::keepLayer(renderer->vg_, true);
    return renderer;
}

HeadlessRenderer::~HeadlessRenderer()
{
    // GL names can be deleted only while their context is current. It is then unbound, because EGL
    // puts off destroying a context that is still current.
    if (makeCurrent()) {
        gl::deleteContext(vg_);
        glDeleteRenderbuffers(1, &depthStencil_);
        glDeleteRenderbuffers(1, &colour_);
        glDeleteFramebuffers(1, &framebuffer_);
        eglMakeCurrent(surfacelessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(surfacelessDisplay(), context_);
}

bool HeadlessRenderer::makeCurrent() const
{
    if (eglQueryAPI() == EGL_OPENGL_API && eglGetCurrentContext() == context_)
        return true;
    // The current context is asked per client API, and a new thread starts on OpenGL ES.
    return eglBindAPI(EGL_OPENGL_API)
        && eglMakeCurrent(surfacelessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

// Needs the context current already; create() and resize() see to that. Also leaves framebuffer_
// bound.
bool HeadlessRenderer::allocate(int width, int height)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    if (width <= 0 || height <= 0 || width > limit || height > limit)
        return false;
    // Drops errors left by earlier calls, so that the check below reports only on this allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    // NanoVG needs only the stencil; depth comes with it in the format every driver offers.
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
    const bool complete = glGetError() == GL_NO_ERROR
        && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The nested call asks for exactly width_ by height_, so if it fails as well it does not
    // recurse again. During create() width_ is still 0 and there is nothing to restore.
    if (!complete) {
        // Storage the driver refused leaves the attachments unusable: put the old size back.
        if (width_ > 0 && (width != width_ || height != height_))
            allocate(width_, height_);
        return false;
    }
    // Recorded only on success, so the stored size matches storage that was really allocated.
    width_ = width;
    height_ = height;
    return true;
}

bool HeadlessRenderer::resize(int width, int height)
{
    if (width == width_ && height == height_)
        return true;
    return makeCurrent() && allocate(width, height);
}

const char* HeadlessRenderer::rendererName() const
{
    if (!makeCurrent())
        return "";
    // GL owns the string; a null answer becomes an empty one so callers can print it unchecked.
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

NVGcontext* HeadlessRenderer::beginFrame(float pixelRatio, NVGcolor clear)
{
    if (!makeCurrent())
        return nullptr;
    const float ratio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0f;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    // The layer keeps pixels drawn over the last clear colour.
    const float colour[4] = {clear.r * clear.a, clear.g * clear.a, clear.b * clear.a, clear.a};
    // Compared premultiplied: red 1 at alpha 0.5 is stored as 0.5. clear_ starts at -1, which no
    // ordinary colour equals, so the first frame redraws everything.
    if (!std::equal(std::begin(colour), std::end(colour), std::begin(clear_)))
        gl::redrawAll(vg_);
    std::copy(std::begin(colour), std::end(colour), std::begin(clear_));
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // NanoVG takes units, not pixels: 800 x 600 pixels at ratio 2 become a frame of 400 x 300.
    nvgBeginFrame(vg_, float(width_) / ratio, float(height_) / ratio, ratio);
    return vg_;
}

void HeadlessRenderer::endFrame()
{
    if (makeCurrent())
        nvgEndFrame(vg_);
}

// Rows are swapped in place from the outside in; with a height of 3, rows 0 and 2 change places
// and row 1 stays.
void HeadlessRenderer::readImage(Image& into)
{
    into.width = width_;
    into.height = height_;
    const size_t rowBytes = size_t(width_) * 4;
    into.rgba.resize(rowBytes * size_t(height_));
    // The buffer may hold an earlier frame, so a failure yields transparent black at the right
    // size instead of old pixels.
    if (!makeCurrent()) {
        std::fill(into.rgba.begin(), into.rgba.end(), uint8_t{0});
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Four-byte pixels always fill whole 4-byte units, so GL adds no row padding and rowBytes is
    // the exact stride.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, into.rgba.data());
    // GL's first row is the bottom one.
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(into.rgba.begin() + std::ptrdiff_t(rowBytes * size_t(top)),
                         into.rgba.begin() + std::ptrdiff_t(rowBytes * size_t(top + 1)),
                         into.rgba.begin() + std::ptrdiff_t(rowBytes * size_t(bottom)));
}

Image HeadlessRenderer::readImage()
{
    Image image;
    readImage(image);
    return image;
}

}  // namespace corvane::view
