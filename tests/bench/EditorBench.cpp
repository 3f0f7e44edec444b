// Whole-process CPU with the compressor's editor open on an X display (Xvfb): a host's audio
// thread calls process in real time, 512-sample blocks at 48 kHz, while the run loop pumps
// the editor, as a DAW with a stopped transport keeps doing. Inputs: no process calls,
// silence, the demo's drums and bass looped. After the editor has settled (its warm-up and
// a 5 s history) the process CPU of every thread (audio, editor, Mesa's rasterisers) over
// a few seconds of wall time is reported as a share of one core, with the frames presented
// per second (DAMAGE on the editor's window). Needs DISPLAY; LP_NUM_THREADS as Mesa reads it.
// EDITOR_BENCH_BUNDLE names another bundle to load (another build, for before and after).
#include "tests/support/RealTimeAudio.h"
#include "tools/render/Render.h"
#include "tools/vst3host/Host.h"
#include "tools/vst3host/X11Host.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace corvane;
namespace sb = Steinberg;

enum Input { kNoCalls, kSilence, kMusic };

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_EditorOpen(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display");
        return;
    }
    const auto input = static_cast<Input>(state.range(0));
    std::string error;
    const char* other = std::getenv("EDITOR_BENCH_BUNDLE");
    static std::unique_ptr<vst3host::Module> module =
        vst3host::Module::load(other && *other ? other : CORVANE_VST3_BUNDLE, &error);
    auto plugin = module ? vst3host::Plugin::create(*module, &error, nullptr, false) : nullptr;
    auto parent = vst3host::X11Window::open(554, 323, &error);
    if (!plugin || !parent || !plugin->start(48000, 512)) {
        state.SkipWithError(("cannot open the editor: " + error).c_str());
        return;
    }
    vst3host::PollRunLoop loop;
    vst3host::PlugFrame frame(&loop);
    sb::IPlugView* view = plugin->controller()->createView("editor");
    view->setFrame(&frame);
    view->attached(parent->parent(), "X11EmbedWindowID");
    loop.runUntil([&] { return !parent->children().empty(); }, 8000);
    const Window child = parent->children().empty() ? 0 : parent->children()[0];
    vst3host::DamageCounter presented(*parent, child);

    std::unique_ptr<testsupport::RealTimeAudio> audio;
    if (input != kNoCalls) {
        const render::Audio music = render::demoSignal(48000, 8);
        audio = std::make_unique<testsupport::RealTimeAudio>(
            *plugin, input == kMusic ? music.data : std::vector<std::vector<float>>{});
        audio->level = input == kMusic ? 1.0f : 0.0f;
    }
    loop.runFor(7000);  // warm-up frames, and the history's 5 s window filled
    presented.take();

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = processCpuSeconds();
        int frames = 0;
        loop.runUntil([&] { return (frames += presented.take(), false); }, 5000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100 * (processCpuSeconds() - cpu0) / wall;
        state.counters["frames_per_s"] = frames / wall;
    }
    audio.reset();
    view->removed();
    view->setFrame(nullptr);
    view->release();
    plugin->stop();
}
BENCHMARK(BM_EditorOpen)
    ->ArgName("input")
    ->Arg(kNoCalls)
    ->Arg(kSilence)
    ->Arg(kMusic)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
