// The loudness meter alone at 48 kHz stereo in 512-sample blocks, reported as time per
// stereo frame ("frame" counter, inverted rate): argument 0 the baseline copy, 1 the AVX2
// copy (where the processor has it; the label says which ran). Run with
// --benchmark_repetitions=N and read the medians: the machine is noisy.
#include "dsp/LoudnessMeter.h"
#include "tests/bench/BenchNoise.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {

constexpr int kBlock = 512;

void BM_Loudness(benchmark::State& state)
{
    corvane::dsp::LoudnessMeter meter;
    meter.setFastPath(state.range(0) != 0);
    meter.prepare(48000.0);
    const corvane::bench::Noise& src = corvane::bench::noise();
    const bool mono = state.range(1) != 0;
    size_t pos = 0;
    for (auto _ : state) {
        meter.process(src.left.data() + pos, mono ? nullptr : src.right.data() + pos, kBlock);
        pos = (pos + kBlock) % src.left.size();
    }
    benchmark::DoNotOptimize(meter.momentary());
    state.counters["frame"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.SetLabel(meter.fastPath() ? "avx2" : "baseline");
}

// Digital silence 10 s after a loud burst (the filter states' decay reaches the subnormal
// range there), beside silence from the start: argument "after" 1 and 0.
void BM_LoudnessSilence(benchmark::State& state)
{
    corvane::dsp::LoudnessMeter meter;
    meter.setFastPath(state.range(0) != 0);
    meter.prepare(48000.0);
    const corvane::bench::Noise& src = corvane::bench::noise();
    const float zeros[kBlock] = {};
    if (state.range(1) != 0) {
        for (size_t pos = 0; pos + kBlock <= 24576; pos += kBlock)
            meter.process(src.left.data() + pos, src.right.data() + pos, kBlock);
    }
    for (int i = 0; i < 48000 * 10 / kBlock; ++i)
        meter.process(zeros, zeros, kBlock);
    for (auto _ : state)
        meter.process(zeros, zeros, kBlock);
    benchmark::DoNotOptimize(meter.momentary());
    state.counters["frame"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.SetLabel(meter.fastPath() ? "avx2" : "baseline");
}

}  // namespace

BENCHMARK(BM_Loudness)->ArgNames({"fast", "mono"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_LoudnessSilence)->ArgNames({"fast", "after"})->ArgsProduct({{0, 1}, {0, 1}});

BENCHMARK_MAIN();
