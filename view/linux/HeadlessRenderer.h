// Drawing without a display: an OpenGL 3.3 core context on EGL's surfaceless platform
// (Mesa; llvmpipe where the machine has no GPU render node, or with LIBGL_ALWAYS_SOFTWARE=1),
// a framebuffer object with a stencil buffer, and NanoVG's GL3 back end with antialiasing
// and stencil strokes, as in the editor window. Needs no X server; DISPLAY is not read.
//
// Frames reuse the context, the framebuffer and NanoVG's font atlas, so drawing many in a
// row costs the drawing and the read-back only; the back end keeps its layer, so a frame
// draws again only where it differs from the last one. Fonts are the caller's: loadPanelFonts(vg()).
// One thread at a time: each call makes this renderer's context current on the calling
// thread and leaves it current.
#pragma once

#include "view/image/Image.h"

#include <nanovg.h>

#include <memory>

namespace corvane::view {

class HeadlessRenderer {
public:
    // A renderer of width x height pixels, or null when EGL, the context, the framebuffer or
    // NanoVG cannot be made (or the size is not positive or beyond the GPU's limit).
    static std::unique_ptr<HeadlessRenderer> create(int width, int height);
    ~HeadlessRenderer();
    HeadlessRenderer(const HeadlessRenderer&) = delete;
    HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

    // New pixel size for the next frame; false (and the old size kept) when it cannot be had.
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    NVGcontext* vg() const { return vg_; }
    const char* rendererName() const;  // the GL renderer string, e.g. "llvmpipe (LLVM …)"

    // Clears the framebuffer to `clear` and begins a NanoVG frame of width / ratio by
    // height / ratio units at that pixel ratio (a ratio that is not positive and finite: 1).
    NVGcontext* beginFrame(float pixelRatio, NVGcolor clear = nvgRGBA(0, 0, 0, 0));
    void endFrame();

    // The framebuffer as it stands, top row first; `into` keeps its storage between frames.
    void readImage(Image& into);
    Image readImage();

private:
    explicit HeadlessRenderer(void* context);
    bool makeCurrent() const;
    bool allocate(int width, int height);

    void* context_;  // EGLContext
    NVGcontext* vg_ = nullptr;
    unsigned framebuffer_ = 0;
    unsigned colour_ = 0;
    unsigned depthStencil_ = 0;
    int width_ = 0;
    int height_ = 0;
    float clear_[4] = {-1, -1, -1, -1};  // the last frame's clear colour, premultiplied
};

}  // namespace corvane::view
