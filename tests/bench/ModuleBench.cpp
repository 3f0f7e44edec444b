// The VST 3 binding's cost: 48 kHz stereo in 512-sample blocks through the built module
// (loaded with the hosting library, as a host does: process context and one automation
// point every block), beside the kernel alone doing the same work (same settings, the same
// parameter change at the same sample). The target is a binding overhead under 5 % of the
// kernel's time.
//
// BM_Kernel and BM_Module time each side on its own. BM_Interleaved runs a kernel block and a
// module block in turn and times each: load from other work on the machine then falls on
// both sides alike, so its "overhead_pct" counter is the figure to quote. BM_HostBlocks gives
// the cost per frame at host blocks of 16, 32, 64 and 512 samples and the small sizes' ratios
// to the 512-sample figure (the per-call cost). By default every benchmark runs 9
// repetitions, randomly interleaved, and reports aggregates; any --benchmark_* flag given
// overrides that.
#include "dsp/Kernel.h"
#include "effect/ParamTable.h"
#include "tests/bench/BenchNoise.h"
#include "tools/vst3host/Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane;
namespace host = corvane::vst3host;
namespace vst = Steinberg::Vst;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
// The noise sits near -10 dBFS RMS; this compresses it by about 10 dB.
constexpr float kThresholdDb = -30.0f;
constexpr float kRatio = 2.0f;
// Automation: the threshold moves between these every block.
constexpr float kAutomated[2] = {-30.0f, -29.5f};

using corvane::bench::Noise;
using corvane::bench::noise;

// The kernel alone, in blocks of `frames` samples: the automation point at `split` splits
// the block as the binding would (none when split is negative).
class KernelRig {
public:
    explicit KernelRig(int split, int frames = kBlock) : split_(split), frames_(frames)
    {
        kernel_.setParameter(compressor::kThresholdId, kThresholdDb);
        kernel_.setParameter(compressor::kRatioId, kRatio);
        kernel_.prepare(kRate, 2, frames_);
    }

    // Nothing to load, so nothing to fail; these let BM_HostBlocks take either rig.
    bool ready() const { return true; }
    std::string error() const { return {}; }

    void block()
    {
        const Noise& src = noise();
        const float* in[2] = {src.left.data() + pos_, src.right.data() + pos_};
        float* out[2] = {outL_.data(), outR_.data()};
        const int split = split_ < 0 ? 0 : split_;
        if (split > 0)
            kernel_.process(in, out, 2, split);
        if (split_ >= 0)
            kernel_.setParameter(compressor::kThresholdId, kAutomated[++count_ & 1]);
        const float* inRest[2] = {in[0] + split, in[1] + split};
        float* outRest[2] = {out[0] + split, out[1] + split};
        kernel_.process(inRest, outRest, 2, frames_ - split);
        benchmark::DoNotOptimize(outL_.data());
        benchmark::ClobberMemory();
        pos_ = (pos_ + static_cast<size_t>(frames_)) % src.left.size();
    }

private:
    compressor::Kernel kernel_;
    int split_;
    int frames_;
    std::vector<float> outL_ = std::vector<float>(kBlock), outR_ = std::vector<float>(kBlock);
    size_t pos_ = 0;
    unsigned count_ = 0;
};

// The built module, as a host drives it: host blocks of `frames` samples, each with a
// process context, and one automation point at `split` (none when split is negative).
class ModuleRig {
public:
    explicit ModuleRig(int split, int frames = kBlock) : split_(split), frames_(frames)
    {
        module_ = host::Module::load(CORVANE_VST3_BUNDLE, &error_);
        if (module_)
            plugin_ = host::Plugin::create(*module_, &error_);
        if (!plugin_)
            return;
        vst::IEditController* controller = plugin_->controller();
        auto normalized = [&](unsigned id, float plain) { return controller->plainParamToNormalized(id, plain); };
        controller->setParamNormalized(compressor::kThresholdId, normalized(compressor::kThresholdId, kThresholdDb));
        controller->setParamNormalized(compressor::kRatioId, normalized(compressor::kRatioId, kRatio));
        automated_[0] = normalized(compressor::kThresholdId, kAutomated[0]);
        automated_[1] = normalized(compressor::kThresholdId, kAutomated[1]);
        if (!plugin_->start(kRate, frames_)) {
            error_ = "the module refused 48 kHz stereo";
            plugin_.reset();
            return;
        }
        context_.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid |
                         vst::ProcessContext::kTimeSigValid | vst::ProcessContext::kProjectTimeMusicValid;
        context_.sampleRate = kRate;
        context_.tempo = 120.0;
        context_.timeSigNumerator = 4;
        context_.timeSigDenominator = 4;
        block_.inputChannels = 2;
        block_.outputs = out_;
        block_.outputChannels = 2;
        block_.frames = frames_;
        block_.context = &context_;
    }

    bool ready() const { return plugin_ != nullptr; }
    const std::string& error() const { return error_; }

    void block()
    {
        const Noise& src = noise();
        const float* in[2] = {src.left.data() + pos_, src.right.data() + pos_};
        block_.inputs = in;
        if (split_ >= 0)
            plugin_->changes().add(compressor::kThresholdId, split_, automated_[++count_ & 1]);
        context_.projectTimeSamples += frames_;
        context_.projectTimeMusic = static_cast<double>(context_.projectTimeSamples) / kRate * 2.0;
        plugin_->process(block_);
        benchmark::DoNotOptimize(outL_.data());
        benchmark::ClobberMemory();
        pos_ = (pos_ + static_cast<size_t>(frames_)) % src.left.size();
    }

private:
    std::string error_;
    std::unique_ptr<host::Module> module_;
    std::unique_ptr<host::Plugin> plugin_;
    int split_;
    int frames_;
    double automated_[2] = {};
    vst::ProcessContext context_{};
    std::vector<float> outL_ = std::vector<float>(kBlock), outR_ = std::vector<float>(kBlock);
    float* out_[2] = {outL_.data(), outR_.data()};
    host::Plugin::Block block_;
    size_t pos_ = 0;
    unsigned count_ = 0;
};

void frameCounter(benchmark::State& state)
{
    state.counters["frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0): the automation point's sample offset in the block.
void BM_Kernel(benchmark::State& state)
{
    KernelRig kernel(static_cast<int>(state.range(0)));
    for (auto _ : state)
        kernel.block();
    frameCounter(state);
}

void BM_Module(benchmark::State& state)
{
    ModuleRig module(static_cast<int>(state.range(0)));
    if (!module.ready()) {
        state.SkipWithError(module.error().c_str());
        return;
    }
    for (auto _ : state)
        module.block();
    frameCounter(state);
}

// One kernel block and one module block per iteration, each timed on its own.
void BM_Interleaved(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    KernelRig kernel(static_cast<int>(state.range(0)));
    ModuleRig module(static_cast<int>(state.range(0)));
    if (!module.ready()) {
        state.SkipWithError(module.error().c_str());
        return;
    }
    Clock::duration kernelTime{}, moduleTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kernel.block();
        const auto t1 = Clock::now();
        module.block();
        const auto t2 = Clock::now();
        kernelTime += t1 - t0;
        moduleTime += t2 - t1;
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    const double kernelNs = std::chrono::duration<double, std::nano>(kernelTime).count();
    const double moduleNs = std::chrono::duration<double, std::nano>(moduleTime).count();
    state.counters["kernel_ns_frame"] = kernelNs / frames;
    state.counters["module_ns_frame"] = moduleNs / frames;
    state.counters["overhead_pct"] = kernelNs > 0.0 ? (moduleNs / kernelNs - 1.0) * 100.0 : 0.0;
}

// Small host blocks (live use at short buffers, hosts that split at every automation
// point): host blocks of 16, 32, 64 and 512 samples, one instance per size, each process call
// with a process context. Every iteration gives each size a turn of kTurnFrames frames, the
// sizes taking turns so that load from other work falls on all alike; the fastest turn of
// each size counts, since interruptions only ever add time. Counters: ns per frame at each
// size, and the small sizes over the 512-sample figure. BM_HostBlocks<ModuleRig> is the
// figure to quote; BM_HostBlocks<KernelRig> runs the kernel alone in the same blocks, which
// tells the binding's and the host call's share from the kernel's own per-call work.
template <class Rig>
void BM_HostBlocks(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSizes[] = {16, 32, 64, 512};
    constexpr size_t kCount = std::size(kSizes);
    constexpr int kTurnFrames = 16 * kBlock;
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int size : kSizes) {
        rigs.push_back(std::make_unique<Rig>(-1, size));
        if (!rigs.back()->ready()) {
            state.SkipWithError(rigs.back()->error().c_str());
            return;
        }
    }
    double fastest[kCount];
    std::fill(std::begin(fastest), std::end(fastest), 1e300);
    for (auto _ : state) {
        for (size_t r = 0; r < kCount; ++r) {
            const auto t0 = Clock::now();
            for (int done = 0; done < kTurnFrames; done += kSizes[r])
                rigs[r]->block();
            const std::chrono::duration<double, std::nano> took = Clock::now() - t0;
            fastest[r] = std::min(fastest[r], took.count() / kTurnFrames);
        }
    }
    for (size_t r = 0; r < kCount; ++r)
        state.counters["ns_frame_" + std::to_string(kSizes[r])] = fastest[r];
    for (size_t r = 0; r + 1 < kCount; ++r)
        state.counters["ratio_" + std::to_string(kSizes[r])] = fastest[r] / fastest[kCount - 1];
}

// Digital silence through the module, long after the audio stopped (see kernel_bench's
// BM_Silence): range(0) 0 silence from the start, 1 after a 0.5 s full-scale burst, 2 and
// 3 the same with Mix 0 % and Dry off, switched from Mix 100 % and Dry 0 dB during the
// burst in case 3.
void BM_ModuleSilence(benchmark::State& state)
{
    const int scenario = static_cast<int>(state.range(0));
    const bool burst = scenario == 1 || scenario == 3;
    const bool dryMix = scenario >= 2;
    std::string error;
    auto module = host::Module::load(CORVANE_VST3_BUNDLE, &error);
    auto plugin = module ? host::Plugin::create(*module, &error) : nullptr;
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    vst::IEditController* controller = plugin->controller();
    auto set = [&](unsigned id, float plain) { controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain)); };
    set(compressor::kThresholdId, kThresholdDb);
    set(compressor::kRatioId, kRatio);
    set(compressor::kMixId, dryMix && !burst ? 0.0f : 100.0f);
    set(compressor::kDryGainId, dryMix && burst ? 0.0f : -60.0f);
    if (!plugin->start(kRate, kBlock)) {
        state.SkipWithError("the module refused 48 kHz stereo");
        return;
    }
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock), full(2 * kBlock), zeros(kBlock, 0.0f);
    float* out[2] = {outL.data(), outR.data()};
    const float* silence[2] = {zeros.data(), zeros.data()};
    host::Plugin::Block block;
    block.inputChannels = 2;
    block.outputs = out;
    block.outputChannels = 2;
    block.frames = kBlock;
    const int burstBlocks = static_cast<int>(0.5 * kRate) / kBlock;
    for (int i = 0; i < burstBlocks; ++i) {
        for (int j = 0; j < kBlock; ++j) {  // full scale: the noise times 1.8
            full[j] = src.left[(i * kBlock + j) % src.left.size()] * 1.8f;
            full[kBlock + j] = src.right[(i * kBlock + j) % src.right.size()] * 1.8f;
        }
        const float* in[2] = {full.data(), full.data() + kBlock};
        if (dryMix && burst && i == burstBlocks / 2) {
            plugin->changes().add(compressor::kMixId, 0, 0.0);
            plugin->changes().add(compressor::kDryGainId, 0, 0.0);
        }
        block.inputs = burst ? in : silence;
        plugin->process(block);
    }
    block.inputs = silence;
    for (int i = 0; i < static_cast<int>(10.0 * kRate) / kBlock; ++i)  // 10 s of silence
        plugin->process(block);
    for (auto _ : state) {
        plugin->process(block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    frameCounter(state);
}

double minimum(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

}  // namespace

BENCHMARK(BM_Kernel)->Arg(0)->Arg(256)->ComputeStatistics("min", minimum);
BENCHMARK(BM_Module)->Arg(0)->Arg(256)->ComputeStatistics("min", minimum);
BENCHMARK(BM_Interleaved)->Arg(0)->Arg(256);
BENCHMARK(BM_HostBlocks<ModuleRig>);
BENCHMARK(BM_HostBlocks<KernelRig>);
BENCHMARK(BM_ModuleSilence)->DenseRange(0, 3)->ComputeStatistics("min", minimum);

int main(int argc, char** argv)
{
    // Defaults first: flags given later on the command line win.
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args = {argv[0], repetitions, interleave, aggregates};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
