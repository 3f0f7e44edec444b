// Kernel throughput at 48 kHz stereo in 512-sample blocks, reported as time per stereo
// frame ("frame" counter, inverted rate), each result with the copy-with-gain yardstick
// timed right after it ("copyNs"). Run with --benchmark_repetitions=N and read the medians:
// the machine is noisy.
#include "dsp/Kernel.h"
#include "effect/ParamTable.h"
#include "tests/bench/BenchNoise.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace corvane::compressor;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

using corvane::bench::Noise;
using corvane::bench::noise;

// The yardstick: a plain stereo copy with gain over one block.
void copyWithGain(const Noise& src, size_t pos, float* outL, float* outR)
{
    const float* l = src.left.data() + pos;
    const float* r = src.right.data() + pos;
    for (int i = 0; i < kBlock; ++i) {
        outL[i] = l[i] * 0.5f;
        outR[i] = r[i] * 0.5f;
    }
}

// ns per stereo frame of the yardstick, timed right after a result so that it shows how
// fast the machine ran then.
double yardstickNs()
{
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    constexpr int kCalls = 20000;
    size_t pos = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        copyWithGain(src, pos, outL.data(), outR.data());
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % src.left.size();
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / (static_cast<double>(kCalls) * kBlock);
}

void runKernel(benchmark::State& state, std::vector<std::pair<unsigned, float>> settings)
{
    Kernel kernel;
    for (auto [address, value] : settings)
        kernel.setParameter(address, value);
    kernel.prepare(kRate, 2, kBlock);
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    float* out[2] = {outL.data(), outR.data()};
    size_t pos = 0;
    for (int i = 0; i < 200; ++i) {  // settle the ballistics
        const float* in[2] = {src.left.data() + pos, src.right.data() + pos};
        kernel.process(in, out, 2, kBlock);
        pos = (pos + kBlock) % src.left.size();
    }
    for (auto _ : state) {
        const float* in[2] = {src.left.data() + pos, src.right.data() + pos};
        kernel.process(in, out, 2, kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % src.left.size();
    }
    state.counters["frame"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.counters["reductionDb"] = kernel.readMeters().minGainDb;
    state.counters["copyNs"] = yardstickNs();
}

// The noise sits near -10 dBFS RMS; a -30 dB threshold puts it about 20 dB over.
void BM_Defaults(benchmark::State& state)
{
    runKernel(state, {});
}

void BM_CleanCompressing(benchmark::State& state)
{
    runKernel(state, {{kThresholdId, -30.0f}, {kRatioId, 2.0f}});
}

// Each style set to compress about 10 dB on the noise.
void BM_Style(benchmark::State& state)
{
    runKernel(state, {{kStyleId, static_cast<float>(state.range(0))}, {kThresholdId, -30.0f}, {kRatioId, 2.0f}});
}

void BM_HeaviestPath(benchmark::State& state)
{
    runKernel(state, {{kThresholdId, -30.0f},
                      {kRatioId, 2.0f},
                      {kDetectionId, 3.0f},
                      {kDetectorHighPassId, 1.0f},
                      {kDetectorHighPassFreqId, 120.0f},
                      {kDetectorLowPassId, 1.0f},
                      {kDetectorLowPassFreqId, 6000.0f},
                      {kLookaheadId, 5.0f},
                      {kHoldId, 10.0f},
                      {kMixId, 150.0f},
                      {kDryGainId, -6.0f}});
}

// Yardstick: a plain stereo copy with gain.
void BM_CopyWithGain(benchmark::State& state)
{
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    size_t pos = 0;
    for (auto _ : state) {
        copyWithGain(src, pos, outL.data(), outR.data());
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % src.left.size();
    }
    state.counters["frame"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Defaults);
BENCHMARK(BM_CleanCompressing);
BENCHMARK(BM_Style)->DenseRange(0, 7);
BENCHMARK(BM_HeaviestPath);
BENCHMARK(BM_CopyWithGain);

BENCHMARK_MAIN();
