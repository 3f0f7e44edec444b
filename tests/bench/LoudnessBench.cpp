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

}  // namespace

BENCHMARK(BM_Loudness)->ArgNames({"fast", "mono"})->ArgsProduct({{0, 1}, {0, 1}});

BENCHMARK_MAIN();
