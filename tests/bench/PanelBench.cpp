// One frame of the compressor's panel as an open editor draws it: 720 x 420 panel units
// (554.4 x 323.4 view points) at a backing scale of 2 (1.54 device pixels per panel unit),
// split L / R, the beat grid at 120 bpm in 4/4 and the 23 dock items. Before timing, the
// demo plays through the effect with a frame every 1/120 s until the history is full; the
// timed frames replay the last second's meter records with the transport running on.
//
// PanelFrameRecording is the panel code plus NanoVG's path and text tessellation, on the
// recording back end of the tests (it also copies every vertex). PanelFrameNull is the same
// on a back end that keeps nothing, antialiased as the GL one. PanelFrameGL is the whole
// frame on the headless GL renderer (Mesa llvmpipe, its threads counted in the CPU time),
// read back as a snapshot does. Counters: heap allocations per frame (every malloc, calloc,
// realloc; "newPerFrame" the C++ share), their fewest and most in one frame, and the mean
// over the first and the second half of the timed frames.
#include "compressor/CompressorEffect.h"
#include "tests/support/CountingNew.h"
#include "tests/support/GLDrawCount.h"
#include "tests/support/RecordingRenderer.h"
#include "tools/snapshot/EditorSession.h"
#include "tools/snapshot/NullRenderer.h"
#include "view/fonts/PanelFonts.h"
#include "view/gl/NanoVGGL3.h"
#include "view/image/Image.h"
#include "view/linux/HeadlessRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace corvane;
using snapshot::EditorSession;
using snapshot::NullRenderer;
using snapshot::Playback;
using snapshot::SimulatedClock;
using snapshot::SimulatedTransport;

constexpr float kWidthPt = 720 * 0.77f;
constexpr float kHeightPt = 420 * 0.77f;
constexpr float kScale = 2;
constexpr double kFramesPerSecond = 120;
constexpr float kHistoryOptions[] = {2, 5, 10, 20};  // seconds shown, by view option 901

// An editor that has been open for `playedSeconds` of the demo, showing `windowSeconds`.
class OpenEditor {
public:
    OpenEditor(float windowSeconds, double playedSeconds)
        : effect_(desktop::createEffect()), demo_(render::demoSignal(48000, playedSeconds))
    {
        const auto window = std::find(std::begin(kHistoryOptions), std::end(kHistoryOptions), windowSeconds);
        effect_->setValue(900, 1);  // split L / R
        effect_->setValue(901, float(window - std::begin(kHistoryOptions)));
        effect_->prepare(demo_.sampleRate, 2, 512);
        effect_->reset();
        session_ = std::make_unique<EditorSession>(*effect_);
        view::loadPanelFonts(warm_.vg());

        Playback playback(*effect_, demo_, 512, clock_, transport_);
        const long frames = long(playedSeconds * kFramesPerSecond);
        for (frame_ = 1; frame_ <= frames; ++frame_) {
            const double t = double(frame_) / kFramesPerSecond;
            playback.playUntil(t);
            clock_.at(t);
            session_->tick();
            if (frames - frame_ < long(kFramesPerSecond))
                replay_.push_back(session_->meter());
            nvgBeginFrame(warm_.vg(), kWidthPt, kHeightPt, kScale);
            session_->drawFrame(warm_.vg(), kWidthPt, kHeightPt, kScale);
            nvgEndFrame(warm_.vg());
        }
    }

    // The next frame into vg, whose NanoVG frame the caller began: the transport moves on,
    // the meters replay.
    void next(NVGcontext* vg, float widthPt = kWidthPt, float heightPt = kHeightPt, float scale = kScale)
    {
        const double t = double(frame_) / kFramesPerSecond;
        clock_.at(t);
        transport_.publish(*effect_, t);
        session_->meter() = replay_[size_t(frame_) % replay_.size()];
        session_->drawFrame(vg, widthPt, heightPt, scale);
        ++frame_;
    }

private:
    SimulatedClock clock_;
    SimulatedTransport transport_;
    std::unique_ptr<desktop::Effect> effect_;
    render::Audio demo_;
    std::unique_ptr<EditorSession> session_;
    NullRenderer warm_;
    std::vector<ZRPanelMeter> replay_;
    long frame_ = 0;
};

// Not inlined, so that a profiler can collect the timed frames alone:
// valgrind --tool=callgrind --toggle-collect='*timedFrame*' panel_bench ...
template <typename Frame>
[[gnu::noinline]] void timedFrame(Frame& frame)
{
    frame();
}

// Times `frame` and counts the heap allocations of each call.
template <typename Frame>
void timeFrames(benchmark::State& state, Frame&& frame)
{
    std::vector<long> heap, cpp;
    testsupport::countAllocations(true);
    for (auto _ : state) {
        const long h = testsupport::heapAllocationCount();
        const long n = testsupport::newCount();
        timedFrame(frame);
        const long dh = testsupport::heapAllocationCount() - h;
        const long dn = testsupport::newCount() - n;
        heap.push_back(dh);  // after both counts: these may allocate
        cpp.push_back(dn);
    }
    testsupport::countAllocations(false);
    if (heap.empty())
        return;
    auto mean = [](auto first, auto last) {
        return first == last ? 0.0 : double(std::accumulate(first, last, 0L)) / double(last - first);
    };
    const auto half = heap.begin() + std::ptrdiff_t(heap.size() / 2);
    state.counters["heapPerFrame"] = mean(heap.begin(), heap.end());
    state.counters["newPerFrame"] = mean(cpp.begin(), cpp.end());
    state.counters["heapMin"] = double(*std::min_element(heap.begin(), heap.end()));
    state.counters["heapMax"] = double(*std::max_element(heap.begin(), heap.end()));
    state.counters["heapEarly"] = mean(heap.begin(), half);
    state.counters["heapLate"] = mean(half, heap.end());
}

// Arguments: the history window in seconds, then the seconds played before timing.
void PanelFrameRecording(benchmark::State& state)
{
    OpenEditor editor(float(state.range(0)), double(state.range(1)));
    testsupport::RecordingRenderer recorder;
    view::loadPanelFonts(recorder.vg());
    timeFrames(state, [&] {
        recorder.clear();
        recorder.beginFrame(kWidthPt, kHeightPt, kScale);
        editor.next(recorder.vg());
        recorder.endFrame();
    });
}

void PanelFrameNull(benchmark::State& state)
{
    OpenEditor editor(float(state.range(0)), double(state.range(1)));
    NullRenderer null;
    view::loadPanelFonts(null.vg());
    timeFrames(state, [&] {
        nvgBeginFrame(null.vg(), kWidthPt, kHeightPt, kScale);
        editor.next(null.vg());
        nvgEndFrame(null.vg());
    });
}

void PanelFrameGL(benchmark::State& state)
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    OpenEditor editor(float(state.range(0)), double(state.range(1)));
    auto gl = view::HeadlessRenderer::create(int(kWidthPt * kScale + 0.5f), int(kHeightPt * kScale + 0.5f));
    if (!gl) {
        state.SkipWithError("no OpenGL 3.3 through EGL");
        return;
    }
    view::loadPanelFonts(gl->vg());
    view::Image image;
    auto frame = [&] {
        editor.next(gl->beginFrame(kScale));
        gl->endFrame();
        gl->readImage(image);
    };
    frame();  // Mesa compiles its shaders on the first draw
    timeFrames(state, frame);
}

// The editor window's frame on the headless GL renderer at `state.range(0)` device pixels
// per point: 554 x 323 points, music playing, finished (glFinish) but not read back; ours
// keeps its layer, as the editor window does. The second argument 1 draws it with NanoVG's
// own GL3 back end instead, for the comparison, and 2 with ours without the layer (every
// frame whole, as after a resize). Run with LP_NUM_THREADS=0 for llvmpipe's one-thread figure. "drawsPerFrame"
// counts the GL draw calls of a frame.
void EditorFrameGL(benchmark::State& state)
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const int ratio = int(state.range(0));
    constexpr int kWidthPx = 554;
    constexpr int kHeightPx = 323;
    OpenEditor editor(20, 21);
    auto gl = view::HeadlessRenderer::create(kWidthPx * ratio, kHeightPx * ratio);
    if (!gl) {
        state.SkipWithError("no OpenGL 3.3 through EGL");
        return;
    }
    NVGcontext* reference = state.range(1) == 1 ? view::gl::createReferenceContext(view::gl::kAntialias
                                                                                   | view::gl::kStencilStrokes)
                                                : nullptr;
    if (state.range(1))
        view::gl::keepLayer(gl->vg(), false);  // ours draws nothing, or every frame whole
    NVGcontext* vg = reference ? reference : gl->vg();
    view::loadPanelFonts(vg);
    auto frame = [&] {
        gl->beginFrame(float(ratio));
        if (reference)
            nvgBeginFrame(reference, float(kWidthPx), float(kHeightPx), float(ratio));
        editor.next(vg, float(kWidthPx), float(kHeightPx), float(ratio));
        if (reference)
            nvgEndFrame(reference);
        gl->endFrame();
        testsupport::finishGL();
    };
    frame();
    const long draws = testsupport::glDrawCount();
    long frames = 0;
    for (auto _ : state) {
        timedFrame(frame);
        ++frames;
    }
    state.counters["drawsPerFrame"] = frames ? double(testsupport::glDrawCount() - draws) / double(frames) : 0.0;
    view::gl::deleteReferenceContext(reference);
}

// The main case first; then a short window and a short history, whose allocation counts
// must match it.
BENCHMARK(PanelFrameRecording)->Args({20, 21})->Args({2, 21})->Args({20, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(PanelFrameNull)->Args({20, 21})->Args({2, 21})->Args({20, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK(PanelFrameGL)
    ->Args({20, 21})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(EditorFrameGL)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
