// The VST 3 binding's cost: 48 kHz stereo in 512-sample blocks through the built module
// (loaded with the hosting library, as a host does: process context and one automation
// point every block), beside the kernel alone doing the same work (same settings, the same
// parameter change at the same sample). After the runs it prints the binding's overhead in
// percent of the kernel's CPU time; the target is under 5 %.
// Run with --benchmark_repetitions=N: the overhead then uses the medians.
#include "dsp/Kernel.h"
#include "effect/ParamTable.h"
#include "tools/vst3host/Host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace corvane;
namespace host = corvane::vst3host;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
// The noise sits near -10 dBFS RMS; this compresses it by about 10 dB.
constexpr float kThresholdDb = -30.0f;
constexpr float kRatio = 2.0f;
// Automation: the threshold moves between these every block.
constexpr float kAutomated[2] = {-30.0f, -29.5f};

struct Noise {
    std::vector<float> left, right;
    Noise()
    {
        uint32_t state = 12345;
        const size_t n = kBlock * 64;
        left.resize(n);
        right.resize(n);
        for (size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            left[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1.1f;
            state = state * 1664525u + 1013904223u;
            right[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1.1f;
        }
    }
};

const Noise& noise()
{
    static const Noise n;
    return n;
}

void frameCounter(benchmark::State& state)
{
    state.counters["frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0): the automation point's sample offset in the block.
void BM_Kernel(benchmark::State& state)
{
    const auto split = static_cast<int>(state.range(0));
    compressor::Kernel kernel;
    kernel.setParameter(compressor::kThresholdId, kThresholdDb);
    kernel.setParameter(compressor::kRatioId, kRatio);
    kernel.prepare(kRate, 2, kBlock);
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    size_t pos = 0;
    unsigned n = 0;
    for (auto _ : state) {
        const float* in[2] = {src.left.data() + pos, src.right.data() + pos};
        float* out[2] = {outL.data(), outR.data()};
        if (split > 0)
            kernel.process(in, out, 2, split);
        kernel.setParameter(compressor::kThresholdId, kAutomated[++n & 1]);
        const float* inRest[2] = {in[0] + split, in[1] + split};
        float* outRest[2] = {out[0] + split, out[1] + split};
        kernel.process(inRest, outRest, 2, kBlock - split);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % src.left.size();
    }
    frameCounter(state);
}

void BM_Module(benchmark::State& state)
{
    const auto split = static_cast<int>(state.range(0));
    std::string error;
    auto module = host::Module::load(CORVANE_VST3_BUNDLE, &error);
    auto plugin = module ? host::Plugin::create(*module, &error) : nullptr;
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    Steinberg::Vst::IEditController* controller = plugin->controller();
    auto normalized = [&](unsigned id, float plain) { return controller->plainParamToNormalized(id, plain); };
    controller->setParamNormalized(compressor::kThresholdId, normalized(compressor::kThresholdId, kThresholdDb));
    controller->setParamNormalized(compressor::kRatioId, normalized(compressor::kRatioId, kRatio));
    if (!plugin->start(kRate, kBlock)) {
        state.SkipWithError("the module refused 48 kHz stereo");
        return;
    }
    const double automated[2] = {normalized(compressor::kThresholdId, kAutomated[0]),
                                 normalized(compressor::kThresholdId, kAutomated[1])};

    Steinberg::Vst::ProcessContext context{};
    context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid |
                    Steinberg::Vst::ProcessContext::kTimeSigValid |
                    Steinberg::Vst::ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    float* out[2] = {outL.data(), outR.data()};
    host::Plugin::Block block;
    block.inputChannels = 2;
    block.outputs = out;
    block.outputChannels = 2;
    block.frames = kBlock;
    block.context = &context;
    size_t pos = 0;
    unsigned n = 0;
    for (auto _ : state) {
        const float* in[2] = {src.left.data() + pos, src.right.data() + pos};
        block.inputs = in;
        plugin->changes().add(compressor::kThresholdId, split, automated[++n & 1]);
        context.projectTimeSamples += kBlock;
        context.projectTimeMusic = static_cast<double>(context.projectTimeSamples) / kRate * 2.0;
        plugin->process(block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % src.left.size();
    }
    frameCounter(state);
}

// Keeps each benchmark's CPU time per iteration (the median when repetitions ran) and prints
// the module's overhead over the kernel once everything has run.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    median_[name] = run.GetAdjustedCPUTime();
            } else if (!single_.count(name)) {
                single_[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printOverhead() const
    {
        bool header = false;
        for (const auto& [name, moduleTime] : times()) {
            if (name.rfind("BM_Module/", 0) != 0)
                continue;
            const std::string kernelName = "BM_Kernel/" + name.substr(10);
            const auto kernel = times().find(kernelName);
            if (kernel == times().end() || kernel->second <= 0.0)
                continue;
            if (!header) {
                std::printf("\nbinding overhead (module over kernel, CPU time; target < 5 %%)\n");
                header = true;
            }
            std::printf("  automation at sample %-5s %+6.2f %%\n", name.substr(10).c_str(),
                        (moduleTime / kernel->second - 1.0) * 100.0);
        }
    }

private:
    const std::map<std::string, double>& times() const { return median_.empty() ? single_ : median_; }
    std::map<std::string, double> median_;
    std::map<std::string, double> single_;
};

}  // namespace

BENCHMARK(BM_Kernel)->Arg(0)->Arg(256);
BENCHMARK(BM_Module)->Arg(0)->Arg(256);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printOverhead();
    benchmark::Shutdown();
    return 0;
}
