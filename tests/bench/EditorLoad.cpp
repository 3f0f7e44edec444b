// What the open editor costs the whole process, as in a host: the built compressor bundle
// loaded, its editor open in an X11 window (DISPLAY, e.g. Xvfb) on a run loop, and an audio
// thread calling process in real time with 512-sample blocks at 48 kHz and the transport
// playing at 120 bpm. Prints the process's CPU time over wall time (user and system, all
// threads: the run loop, the audio thread and llvmpipe's), the frames presented a second
// (glXSwapBuffers, counted here) and the audio blocks a second.
//
//   editor_load [music|silence|none] [SECONDS]
//
// "none" makes no process calls at all. Not a test and not a Google benchmark: the figure
// is the whole process under a real run loop; run it pinned (taskset) and with
// LP_NUM_THREADS as wanted.
#include "tools/render/Render.h"
#include "tools/vst3host/Host.h"
#include "tools/vst3host/X11Host.h"

#include <GL/glx.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> swaps{0};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

// Takes the place of libGLX's for the plug-in (the executable exports it) and forwards.
extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    // The plug-in brought libGLX in with its own (local) scope: ask the library itself.
    static const auto real = reinterpret_cast<void (*)(Display*, GLXDrawable)>(
        dlsym(dlopen("libGLX.so.0", RTLD_LAZY), "glXSwapBuffers"));
    swaps.fetch_add(1, std::memory_order_relaxed);
    real(display, drawable);
}

int main(int argc, char** argv)
{
    using namespace corvane;
    const std::string input = argc > 1 ? argv[1] : "music";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if ((input != "music" && input != "silence" && input != "none") || !(seconds > 0)) {
        std::fprintf(stderr, "usage: editor_load [music|silence|none] [SECONDS]\n");
        return 2;
    }
    std::string error;
    auto module = vst3host::Module::load(CORVANE_VST3_BUNDLE, &error);
    auto plugin = module ? vst3host::Plugin::create(*module, &error, nullptr, false) : nullptr;
    if (!plugin || !plugin->start(48000, 512)) {
        std::fprintf(stderr, "cannot start the plug-in: %s\n", error.c_str());
        return 1;
    }
    auto parent = vst3host::X11Window::open(554, 323, &error);
    if (!parent) {
        std::fprintf(stderr, "no window: %s\n", error.c_str());
        return 1;
    }
    vst3host::PollRunLoop loop;
    vst3host::PlugFrame frame(&loop);
    Steinberg::IPlugView* view = plugin->controller()->createView("editor");
    if (!view) {
        std::fprintf(stderr, "no editor\n");
        return 1;
    }
    view->setFrame(&frame);
    if (view->attached(parent->parent(), "X11EmbedWindowID") != Steinberg::kResultOk) {
        std::fprintf(stderr, "the editor did not attach\n");
        return 1;
    }

    const render::Audio music = render::demoSignal(48000, 8.0);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        if (input == "none")
            return;
        constexpr int kBlock = 512;
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        Steinberg::Vst::ProcessContext context{};
        context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid
            | Steinberg::Vst::ProcessContext::kProjectTimeMusicValid | Steinberg::Vst::ProcessContext::kTimeSigValid;
        context.tempo = 120;
        context.timeSigNumerator = context.timeSigDenominator = 4;
        context.sampleRate = 48000;
        const auto period = std::chrono::duration<double>(kBlock / 48000.0);
        auto due = std::chrono::steady_clock::now();
        size_t position = 0;
        for (long block = 0; !stop.load(); ++block) {
            for (int i = 0; i < kBlock; ++i, position = (position + 1) % music.frames()) {
                const bool sound = input == "music";
                left[size_t(i)] = sound ? music.data[0][position] : 0.0f;
                right[size_t(i)] = sound ? music.data[music.channels() > 1 ? 1 : 0][position] : 0.0f;
            }
            context.projectTimeSamples = block * kBlock;
            context.projectTimeMusic = double(block * kBlock) / 48000.0 * 2.0;  // 120 quarters a minute
            vst3host::Plugin::Block b;
            b.inputs = in;
            b.outputs = out;
            b.inputChannels = b.outputChannels = 2;
            b.frames = kBlock;
            b.context = &context;
            plugin->process(b);
            blocks.fetch_add(1);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(due);
        }
    });

    loop.runFor(2000);  // settled: fonts loaded, the history filling
    const long swaps0 = swaps.load(), blocks0 = blocks.load();
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    loop.runFor(int(seconds * 1000));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    const long frames = swaps.load() - swaps0, played = blocks.load() - blocks0;
    stop = true;
    audio.join();
    std::printf("%s: process CPU %.1f %% of one core, %.1f frames/s, %.1f blocks/s over %.1f s\n", input.c_str(),
                100.0 * cpu / wall, double(frames) / wall, double(played) / wall, wall);
    view->removed();
    view->setFrame(nullptr);
    view->release();
    plugin.reset();
    return 0;
}
