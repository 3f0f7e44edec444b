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

// Times block() (one 512-sample block into out) per iteration, then reports the time per
// stereo frame and the yardstick.
template <class Block>
void timeBlocks(benchmark::State& state, const float* out, Block&& block)
{
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["frame"] = benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.counters["copyNs"] = yardstickNs();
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
    timeBlocks(state, outL.data(), [&] {
        const float* in[2] = {src.left.data() + pos, src.right.data() + pos};
        kernel.process(in, out, 2, kBlock);
        pos = (pos + kBlock) % src.left.size();
    });
    state.counters["reductionDb"] = kernel.readMeters().minGainDb;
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

// [SECTION] options on the Opto style
// The settings a musician adds to a style, each alone on top of Opto compressing about
// 10 dB (range(0) 0: Opto alone), and the last row all of them at once with Auto Gain,
// Dry Gain and Mix 150 %.
void BM_OptoOption(benchmark::State& state)
{
    std::vector<std::pair<unsigned, float>> settings = {
        {kStyleId, 6.0f}, {kThresholdId, -30.0f}, {kRatioId, 2.0f}};
    const std::vector<std::pair<unsigned, float>> options[] = {
        {},
        {{kDetectorHighPassId, 1.0f}},
        {{kDetectorLowPassId, 1.0f}},
        {{kDetectorHighPassId, 1.0f}, {kDetectorLowPassId, 1.0f}},
        {{kAutoReleaseId, 1.0f}},
        {{kHoldId, 100.0f}},
        {{kDetectionId, 3.0f}},
        {{kStereoLinkId, 50.0f}},
        {{kLookaheadId, 20.0f}},
        {{kDetectorHighPassId, 1.0f}, {kDetectorLowPassId, 1.0f}, {kAutoReleaseId, 1.0f}, {kHoldId, 100.0f},
         {kDetectionId, 3.0f}, {kStereoLinkId, 50.0f}, {kLookaheadId, 20.0f}, {kAutoGainId, 1.0f},
         {kDryGainId, -6.0f}, {kMixId, 150.0f}},
    };
    for (auto option : options[state.range(0)])
        settings.push_back(option);
    runKernel(state, std::move(settings));
}

// [SECTION] digital silence
// Silence timed long after the audio stopped, when slowly decaying states (the loudness
// filters, the meter and gain smoothers) have had time to reach the subnormal range; each
// case beside the same settings on silence from the start. range(0): 0 silence from the
// start, 1 silence after a 0.5 s full-scale burst; 2 and 3 the same with Mix 0 % and Dry
// off, switched from Mix 100 % and Dry 0 dB while the burst ran in case 3.
void BM_Silence(benchmark::State& state)
{
    const int scenario = static_cast<int>(state.range(0));
    const bool burst = scenario == 1 || scenario == 3;
    const bool dryMix = scenario >= 2;
    Kernel kernel;
    kernel.setParameter(kThresholdId, -30.0f);
    kernel.setParameter(kRatioId, 2.0f);
    kernel.setParameter(kMixId, dryMix && !burst ? 0.0f : 100.0f);
    kernel.setParameter(kDryGainId, dryMix && burst ? 0.0f : -60.0f);
    kernel.prepare(kRate, 2, kBlock);
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock), full(2 * kBlock), zeros(kBlock, 0.0f);
    float* out[2] = {outL.data(), outR.data()};
    const float* silence[2] = {zeros.data(), zeros.data()};
    const int burstBlocks = static_cast<int>(0.5 * kRate) / kBlock;
    for (int i = 0; i < burstBlocks; ++i) {
        // Full scale: the noise (peaks near 0.55) times 1.8.
        for (int j = 0; j < kBlock; ++j) {
            full[j] = src.left[(i * kBlock + j) % src.left.size()] * 1.8f;
            full[kBlock + j] = src.right[(i * kBlock + j) % src.right.size()] * 1.8f;
        }
        const float* in[2] = {full.data(), full.data() + kBlock};
        if (dryMix && burst && i == burstBlocks / 2) {
            kernel.setParameter(kMixId, 0.0f);
            kernel.setParameter(kDryGainId, -60.0f);
        }
        kernel.process(burst ? in : silence, out, 2, kBlock);
    }
    for (int i = 0; i < static_cast<int>(10.0 * kRate) / kBlock; ++i)  // 10 s of silence
        kernel.process(silence, out, 2, kBlock);
    timeBlocks(state, outL.data(), [&] { kernel.process(silence, out, 2, kBlock); });
}

// [SECTION] automation
// One parameter with an automation point every 32 samples, as a host's dense automation
// reaches the kernel (the binding cuts the block at every point); range(1) 0 is the same
// call pattern with the value held. range(0): 0 Threshold, 1 Attack, 2 the detector
// high-pass frequency.
void BM_Automation(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    struct Lane {
        unsigned address;
        float from, to;
    };
    const Lane lanes[3] = {{kThresholdId, -30.0f, -24.0f}, {kAttackId, 5.0f, 20.0f}, {kDetectorHighPassFreqId, 80.0f, 240.0f}};
    const Lane& lane = lanes[which];
    Kernel kernel;
    kernel.setParameter(kThresholdId, -30.0f);
    kernel.setParameter(kRatioId, 2.0f);
    kernel.setParameter(kDetectorHighPassId, which == 2 ? 1.0f : 0.0f);
    kernel.setParameter(lane.address, lane.from);
    kernel.prepare(kRate, 2, kBlock);
    const Noise& src = noise();
    std::vector<float> outL(kBlock), outR(kBlock);
    size_t pos = 0;
    unsigned point = 0;
    auto block = [&] {
        for (int offset = 0; offset < kBlock; offset += 32) {
            if (moving) {
                // A triangle over 64 points.
                const unsigned k = point++ & 63u;
                const float t = static_cast<float>(k < 32 ? k : 64 - k) / 32.0f;
                kernel.setParameter(lane.address, lane.from + (lane.to - lane.from) * t);
            }
            const float* in[2] = {src.left.data() + pos + offset, src.right.data() + pos + offset};
            float* out[2] = {outL.data() + offset, outR.data() + offset};
            kernel.process(in, out, 2, 32);
        }
        pos = (pos + kBlock) % src.left.size();
    };
    for (int i = 0; i < 200; ++i)
        block();
    timeBlocks(state, outL.data(), block);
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
BENCHMARK(BM_OptoOption)->DenseRange(0, 9);
BENCHMARK(BM_Silence)->DenseRange(0, 3);
BENCHMARK(BM_Automation)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_CopyWithGain);

BENCHMARK_MAIN();
