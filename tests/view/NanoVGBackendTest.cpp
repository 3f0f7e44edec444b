// Our NanoVG back end against NanoVG's own GL3 back end: the same drawing on both, on the
// headless GL renderer, must give the same bytes. Each row draws what one part of the back
// end handles (stencil fills, convex fills, strokes with and without overlap, scissors,
// gradients, images of each kind, text, blend modes); a sequence of frames checks the layer
// that redraws only what changed; and the compressor's panel is drawn frame after frame at
// both pixel ratios with the demo playing.
#include "compressor/CompressorEffect.h"
#include "tools/snapshot/EditorSession.h"
#include "tools/snapshot/NullRenderer.h"
#include "view/fonts/PanelFonts.h"
#include "view/gl/NanoVGGL3.h"
#include "view/linux/HeadlessRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::view {
namespace {

const bool kSoftware = ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;

using Scene = std::function<void(NVGcontext*, float width, float height)>;
// Frame `frame` of a sequence.
using Sequence = std::function<void(NVGcontext*, float width, float height, int frame)>;

struct Difference {
    long bytes = 0;
    int largest = 0;
    int frame = -1;  // the first frame that differs
};

NVGcolor clearColour(int frame) { return frame < 6 ? nvgRGBA(20, 22, 26, 255) : nvgRGBA(200, 40, 40, 255); }

enum Drawing { kLayer, kLayerUnculled, kWhole, kReference };

// Every frame of `sequence`, drawn by our back end through its layer (as the editor window
// and the snapshots draw), by ours every frame whole, or by NanoVG's GL3 back end. `moved`,
// when given, gets how many frames the layer moved a scrolling run.
std::vector<Image> draw(int width, int height, float ratio, int frames, const Sequence& sequence, Drawing drawing,
                        long* moved = nullptr)
{
    std::vector<Image> images;
    auto renderer = HeadlessRenderer::create(width, height);
    if (!renderer)
        return images;
    NVGcontext* ref = nullptr;
    if (drawing != kLayer && drawing != kLayerUnculled)
        gl::keepLayer(renderer->vg(), false);
    gl::cullToClip(renderer->vg(), drawing != kLayerUnculled);
    if (drawing == kReference) {
        ref = gl::createReferenceContext(gl::kAntialias | gl::kStencilStrokes);
        if (!ref)
            return images;
    }
    NVGcontext* vg = ref ? ref : renderer->vg();
    loadPanelFonts(vg);
    const float w = float(width) / ratio, h = float(height) / ratio;
    for (int f = 0; f < frames; ++f) {
        renderer->beginFrame(ratio, clearColour(f));
        if (ref)
            nvgBeginFrame(ref, w, h, ratio);
        sequence(vg, w, h, f);
        if (ref)
            nvgEndFrame(ref);
        renderer->endFrame();
        images.push_back(renderer->readImage());
    }
    if (moved)
        *moved = gl::movedRuns(renderer->vg());
    gl::deleteReferenceContext(ref);
    return images;
}

Difference compare(int width, int height, float ratio, int frames, const Sequence& sequence)
{
    const std::vector<Image> ours = draw(width, height, ratio, frames, sequence, kLayer);
    const std::vector<Image> reference = draw(width, height, ratio, frames, sequence, kReference);
    if (ours.size() != size_t(frames) || reference.size() != size_t(frames))
        return {-1, 0, -1};
    Difference d;
    for (int f = 0; f < frames; ++f)
        for (size_t i = 0; i < ours[size_t(f)].rgba.size(); ++i) {
            const int delta = std::abs(int(ours[size_t(f)].rgba[i]) - int(reference[size_t(f)].rgba[i]));
            if (delta && d.frame < 0)
                d.frame = f;
            d.bytes += delta != 0;
            d.largest = std::max(d.largest, delta);
        }
    return d;
}

// `frames` of `sequence` on 250 x 130 units at `ratio`, byte for byte the reference's.
void expectSameBytes(const char* name, float ratio, int frames, const Sequence& sequence)
{
    SCOPED_TRACE(testing::Message() << name << " at ratio " << ratio);
    const Difference d = compare(int(250 * ratio), int(130 * ratio), ratio, frames, sequence);
    ASSERT_GE(d.bytes, 0) << "no OpenGL 3.3 through EGL";
    EXPECT_EQ(d.bytes, 0) << "largest difference " << d.largest << ", first in frame " << d.frame;
}

void star(NVGcontext* vg, float cx, float cy, float r)
{
    nvgBeginPath(vg);
    for (int i = 0; i < 10; ++i) {
        const float a = float(i) * 3.14159265f / 5, rr = i % 2 ? r * 0.4f : r;
        i == 0 ? nvgMoveTo(vg, cx + rr * std::sin(a), cy - rr * std::cos(a))
               : nvgLineTo(vg, cx + rr * std::sin(a), cy - rr * std::cos(a));
    }
    nvgClosePath(vg);
}

// An image of each texture kind NanoVG knows that the panel could use.
int image(NVGcontext* vg, int kind)
{
    std::vector<unsigned char> pixels(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            unsigned char* p = &pixels[size_t(y * 16 + x) * 4];
            p[0] = (unsigned char)(x * 16);
            p[1] = (unsigned char)(y * 16);
            p[2] = (unsigned char)((x ^ y) * 16);
            p[3] = (unsigned char)(128 + x * 8);
        }
    switch (kind) {
    case 0: return nvgCreateImageRGBA(vg, 16, 16, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, pixels.data());
    case 1: return nvgCreateImageRGBA(vg, 16, 16, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_FLIPY, pixels.data());
    default: {
        std::vector<unsigned char> alpha(16 * 16);
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = pixels[i * 4];
        return nvgCreateImageRaw(vg, 16, 16, NVG_IMAGE_NEAREST | NVG_IMAGE_GENERATE_MIPMAPS, NVG_TEXTURE_ALPHA, alpha.data());
    }
    }
}

struct Row {
    const char* name;
    Scene scene;
};

const Row kRows[] = {
    {"concave and holed fills", [](NVGcontext* vg, float, float) {
         star(vg, 60, 60, 50);
         nvgFillPaint(vg, nvgLinearGradient(vg, 10, 10, 110, 110, nvgRGBA(255, 80, 0, 255), nvgRGBA(0, 80, 255, 160)));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 130, 10, 100, 100, 12);
         nvgCircle(vg, 180, 60, 30);
         nvgPathWinding(vg, NVG_HOLE);
         nvgFillColor(vg, nvgRGBA(200, 220, 40, 200));
         nvgFill(vg);
     }},
    {"convex fills and box gradients", [](NVGcontext* vg, float, float) {
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 10.3f, 10.7f, 120, 60, 8);
         nvgFillPaint(vg, nvgBoxGradient(vg, 10, 10, 120, 60, 8, 12, nvgRGBA(0, 0, 0, 200), nvgRGBA(90, 90, 90, 40)));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgEllipse(vg, 190, 60, 50, 30);
         nvgFillPaint(vg, nvgRadialGradient(vg, 190, 60, 5, 50, nvgRGBA(255, 255, 255, 255), nvgRGBA(30, 120, 60, 90)));
         nvgFill(vg);
     }},
    {"strokes: overlap, joins, caps, thin lines", [](NVGcontext* vg, float, float) {
         nvgBeginPath(vg);
         nvgMoveTo(vg, 10, 100);
         for (int i = 0; i < 60; ++i)
             nvgLineTo(vg, 10 + float(i) * 4, 60 + 40 * std::sin(float(i) * 0.9f));
         nvgStrokeColor(vg, nvgRGBA(120, 200, 255, 140));
         nvgStrokeWidth(vg, 6);
         nvgLineJoin(vg, NVG_ROUND);
         nvgLineCap(vg, NVG_SQUARE);
         nvgStroke(vg);
         nvgBeginPath(vg);
         nvgMoveTo(vg, 10, 120.5f);
         nvgLineTo(vg, 240, 110.2f);
         nvgStrokeWidth(vg, 0.6f);
         nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 255));
         nvgStroke(vg);
         star(vg, 200, 40, 30);
         nvgStrokeWidth(vg, 3);
         nvgLineJoin(vg, NVG_MITER);
         nvgStrokePaint(vg, nvgLinearGradient(vg, 170, 10, 230, 70, nvgRGBA(255, 0, 0, 255), nvgRGBA(0, 255, 0, 255)));
         nvgStroke(vg);
     }},
    {"scissors, rotated and intersected", [](NVGcontext* vg, float w, float h) {
         nvgSave(vg);
         nvgTranslate(vg, w / 2, h / 2);
         nvgRotate(vg, 0.3f);
         nvgScissor(vg, -60, -40, 120, 80);
         nvgIntersectScissor(vg, -30, -60, 200, 100);
         nvgBeginPath(vg);
         nvgRect(vg, -100, -100, 200, 200);
         nvgFillColor(vg, nvgRGBA(250, 140, 30, 230));
         nvgFill(vg);
         star(vg, 0, 0, 70);
         nvgStrokeWidth(vg, 2);
         nvgStrokeColor(vg, nvgRGBA(20, 20, 240, 255));
         nvgStroke(vg);
         nvgFontFace(vg, "sans");
         nvgFontSize(vg, 18);
         nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
         nvgText(vg, -50, 0, "scissored text", nullptr);
         nvgRestore(vg);
     }},
    {"shapes inside their scissor, by a margin or up to its edge", [](NVGcontext* vg, float, float) {
         nvgScissor(vg, 20.3f, 20.3f, 100, 80);
         const float insets[] = {10, 1, 0.6f, 0.3f, 0, -0.4f};
         for (int i = 0; i < 6; ++i) {
             nvgBeginPath(vg);
             nvgRect(vg, 20.3f + insets[i], 20.3f + insets[i] + 12 * float(i), 40, 6);
             nvgFillPaint(vg, nvgLinearGradient(vg, 20, 0, 60, 0, nvgRGBA(250, 200, 30, 255), nvgRGBA(30, 90, 250, 160)));
             nvgFill(vg);
         }
         nvgBeginPath(vg);
         nvgCircle(vg, 90, 60, 12);
         nvgFillColor(vg, nvgRGBA(40, 220, 120, 255));
         nvgFill(vg);
         nvgStrokeWidth(vg, 2);
         nvgStrokeColor(vg, nvgRGBA(240, 240, 240, 255));
         nvgStroke(vg);
         nvgTranslate(vg, 180, 60);
         nvgRotate(vg, 0.4f);
         nvgScissor(vg, -40, -30, 80, 60);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, -20, -15, 40, 30, 5);
         nvgFillColor(vg, nvgRGBA(200, 60, 200, 220));
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRect(vg, -39.8f, -10, 20, 20);
         nvgFillColor(vg, nvgRGBA(250, 250, 250, 255));
         nvgFill(vg);
         nvgResetTransform(vg);
         nvgResetScissor(vg);
     }},
    {"text", [](NVGcontext* vg, float, float) {
         nvgFontFace(vg, "sans");
         nvgFontSize(vg, 11);
         nvgFillColor(vg, nvgRGBA(230, 230, 230, 255));
         nvgText(vg, 8.4f, 20.2f, "GR -3.4 dB  OUT -12.0 LUFS", nullptr);
         nvgFontFace(vg, "sans-bold");
         nvgFontSize(vg, 23);
         nvgFillColor(vg, nvgRGBA(255, 190, 60, 200));
         nvgText(vg, 8, 60, "Threshold 1:4", nullptr);
     }},
    {"images of each kind", [](NVGcontext* vg, float, float) {
         for (int kind = 0; kind < 3; ++kind) {
             const int img = image(vg, kind);
             nvgBeginPath(vg);
             nvgRect(vg, 10 + float(kind) * 80, 10, 70, 100);
             nvgFillPaint(vg, nvgImagePattern(vg, 10 + float(kind) * 80, 10, 24, 24, 0.2f, img, 0.8f));
             nvgFill(vg);
             nvgDeleteImage(vg, img);
         }
     }},
    {"blend modes", [](NVGcontext* vg, float, float) {
         nvgBeginPath(vg);
         nvgRect(vg, 10, 10, 150, 80);
         nvgFillColor(vg, nvgRGBA(40, 160, 220, 255));
         nvgFill(vg);
         nvgGlobalCompositeBlendFunc(vg, NVG_DST_COLOR, NVG_ZERO);
         nvgBeginPath(vg);
         nvgCircle(vg, 120, 60, 50);
         nvgFillColor(vg, nvgRGBA(255, 128, 64, 255));
         nvgFill(vg);
         nvgGlobalCompositeOperation(vg, NVG_LIGHTER);
         star(vg, 60, 60, 40);
         nvgFillColor(vg, nvgRGBA(100, 20, 20, 128));
         nvgFill(vg);
     }},
};

// Each scene twice: the second frame draws with the font atlas already filled, as frames do.
TEST(NanoVGBackend, DrawsWhatNanoVGsGL3BackEndDraws)
{
    for (const Row& row : kRows)
        for (const float ratio : {1.0f, 1.54f})
            expectSameBytes(row.name, ratio, 2, [&](NVGcontext* vg, float w, float h, int) { row.scene(vg, w, h); });
}

// Frames that change in every way the layer must notice: a shape moving over others, a
// call that comes and goes, shapes swapping their order, text changing, a frame like the
// last, a frame with nothing drawn, and the clear colour changing (frame 6); and, alone, a
// history-like trace over its area of which only the newest point moves.
struct SequenceRow {
    const char* name;
    Sequence sequence;
};

const SequenceRow kSequences[] = {
    {"shapes, text and the clear colour", [](NVGcontext* vg, float, float, int f) {
         if (f == 8)
             return;  // nothing drawn
         nvgBeginPath(vg);
         nvgRect(vg, 5, 5, 200, 100);
         nvgFillColor(vg, nvgRGBA(60, 70, 90, 255));
         nvgFill(vg);
         const int order[2] = {f % 3 == 2 ? 1 : 0, f % 3 == 2 ? 0 : 1};
         for (const int which : order) {
             star(vg, which ? 150.0f : 70.0f + float(std::min(f, 4)) * 7.3f, 55, 40);
             nvgFillColor(vg, which ? nvgRGBA(240, 200, 40, 150) : nvgRGBA(40, 200, 240, 150));
             nvgFill(vg);
         }
         if (f % 2) {
             nvgBeginPath(vg);
             nvgMoveTo(vg, 10, 115);
             nvgLineTo(vg, 240, 20);
             nvgStrokeWidth(vg, 3);
             nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 120));
             nvgStroke(vg);
         }
         nvgFontFace(vg, "sans");
         nvgFontSize(vg, 12);
         nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
         nvgText(vg, 180, 120, f < 5 ? "-12.5 dB" : "-9.0 dB", nullptr);
     }},
    {"a trace whose newest point moves", [](NVGcontext* vg, float, float, int f) {
         nvgBeginPath(vg);
         nvgMoveTo(vg, 20, 125);
         for (int i = 0; i <= 40; ++i)
             nvgLineTo(vg, 20 + float(i) * 5, 100 - 15 * std::sin(float(i) * 1.3f) - (i == 40 ? float(f % 4) * 9 : 0.0f));
         nvgLineTo(vg, 230, 125);
         nvgFillColor(vg, nvgRGBA(90, 220, 120, 110));
         nvgFill(vg);
         nvgStrokeWidth(vg, 1.5f);
         nvgStrokeColor(vg, nvgRGBA(200, 255, 210, 220));
         nvgStroke(vg);
     }},
};

TEST(NanoVGBackend, LayerRedrawsWhatChangedAsAWholeFrameWould)
{
    for (const SequenceRow& row : kSequences)
        for (const float ratio : {1.0f, 2.0f})
            expectSameBytes(row.name, ratio, 10, row.sequence);
}

// Per frame of the panel's history: what the panel does before drawing it.
using Script = std::function<void(desktop::Effect&, snapshot::SimulatedTransport&, float& widthPt, int frame)>;

// The panel as the editor draws it, split L / R at 120 bpm: a second of the demo behind it,
// then `frames` frames at 120 a second with the music and the transport going on, each after
// `script`. Every frame is kept, so the layer's frames are compared too. Without scrolling
// the panel does not mark its history as a scrolling run.
std::vector<Image> panelFrames(int ratio, Drawing drawing, int frames, bool scrolling, const Script& script,
                               long* moved = nullptr)
{
    using namespace snapshot;
    SimulatedClock clock;
    SimulatedTransport transport;
    auto effect = desktop::createEffect();
    const render::Audio demo = render::demoSignal(48000, 1.2 + frames / 120.0);
    effect->setValue(900, 1);
    effect->setValue(901, 0);  // a 2 s history: it scrolls every frame
    effect->prepare(demo.sampleRate, 2, 512);
    effect->reset();
    EditorSession session(*effect);
    session.offerScrolling(scrolling);
    NullRenderer null;
    loadPanelFonts(null.vg());
    Playback playback(*effect, demo, 512, clock, transport);
    auto step = [&](int frame) {
        const double t = frame / 120.0;
        playback.playUntil(t);
        clock.at(t);
        session.tick();
    };
    int frame = 1;
    for (; frame <= 120; ++frame) {
        step(frame);
        nvgBeginFrame(null.vg(), 554, 323, 1);
        session.drawFrame(null.vg(), 554, 323, 1);
        nvgEndFrame(null.vg());
    }
    return draw(554 * ratio, 323 * ratio, float(ratio), frames, [&](NVGcontext* vg, float w, float h, int f) {
        float width = w;
        script(*effect, transport, width, f);
        step(frame++);
        session.drawFrame(vg, width, h, float(ratio));
    }, drawing, moved);
}

TEST(NanoVGBackend, DrawsTheCompressorPanelAsNanoVGsGL3BackEndDoes)
{
    const Script none = [](desktop::Effect&, snapshot::SimulatedTransport&, float&, int) {};
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const std::vector<Image> ours = panelFrames(ratio, kLayer, 20, false, none);
        const std::vector<Image> reference = panelFrames(ratio, kReference, 20, false, none);
        ASSERT_EQ(ours.size(), 20u) << "no OpenGL 3.3 through EGL";
        ASSERT_EQ(reference.size(), 20u);
        for (size_t f = 0; f < ours.size(); ++f)
            EXPECT_TRUE(ours[f].rgba == reference[f].rgba) << "frame " << f;
    }
}

// The history moved from the last frame's pixels against the same frames drawn whole, while
// what it depends on changes: L / R split, history length, tempo, the panel's width. Moved
// pixels were drawn from vertices that moved by whole pixels in float arithmetic, so where an
// edge passes through a pixel's centre the pixel may fall the other way: a few fringe pixels
// a frame (at most 174 bytes of 716 000, by 10 steps of 255, when this was written); a
// strip or a column out of place would be hundreds. The layer drawing every triangle of the
// calls it draws again gives the same bytes.
TEST(NanoVGBackend, MovesTheScrollingHistoryAsAWholeFrameWouldDrawIt)
{
    const Script changes = [](desktop::Effect& effect, snapshot::SimulatedTransport& transport, float& width, int f) {
        if (f == 25)
            effect.setValue(900, 0);
        if (f == 45)
            effect.setValue(901, 1);  // 5 s
        if (f == 65)
            transport.tempo = 97;
        if (f >= 85)
            width -= 40;
        if (f == 100) {
            effect.setValue(900, 1);
            effect.setValue(901, 0);
        }
    };
    constexpr int kFrames = 120;
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        long moved = 0;
        const std::vector<Image> layered = panelFrames(ratio, kLayer, kFrames, true, changes, &moved);
        const std::vector<Image> unculled = panelFrames(ratio, kLayerUnculled, kFrames, true, changes);
        const std::vector<Image> whole = panelFrames(ratio, kWhole, kFrames, true, changes);
        ASSERT_EQ(layered.size(), size_t(kFrames)) << "no OpenGL 3.3 through EGL";
        ASSERT_EQ(unculled.size(), size_t(kFrames));
        ASSERT_EQ(whole.size(), size_t(kFrames));
        EXPECT_GT(moved, kFrames / 2);
        for (size_t f = 0; f < layered.size(); ++f) {
            // Only triangles that cannot reach the strips are left out of them.
            EXPECT_TRUE(layered[f].rgba == unculled[f].rgba) << "frame " << f;
            long differing = 0;
            int largest = 0;
            for (size_t i = 0; i < layered[f].rgba.size(); ++i) {
                const int d = std::abs(int(layered[f].rgba[i]) - int(whole[f].rgba[i]));
                differing += d != 0;
                largest = std::max(largest, d);
            }
            EXPECT_LE(largest, 16) << "frame " << f;
            EXPECT_LE(differing, 400) << "frame " << f;
        }
    }
}

}  // namespace
}  // namespace corvane::view
