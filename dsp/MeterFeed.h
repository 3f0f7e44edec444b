// Meter cells written on the audio thread and drained by the editor. The audio side only
// does atomic maxima / minima / increments and relaxed stores; it never waits for a reader.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace corvane::dsp {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

inline void atomicMax(std::atomic<float>& cell, float v)
{
    float seen = cell.load(std::memory_order_relaxed);
    while (v > seen && !cell.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
}

// True when v went into the cell.
inline bool atomicMin(std::atomic<float>& cell, float v)
{
    float seen = cell.load(std::memory_order_relaxed);
    while (v < seen && !cell.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
    return v < seen;
}

// The scalar tails of the peak-and-sum passes, shared by the baseline and AVX2 copies
// (they keep the baseline target; the AVX2 functions inline them).
inline void peakAndSumTail(const float* x, int i, int n, float& peak, double& sum)
{
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        peak = a > peak ? a : peak;
        sum += static_cast<double>(x[i]) * x[i];
    }
}

// NaN counts as silence, as in the vector body.
inline void midSideTail(const float* left, const float* right, int i, int n, float& midMax, float& sideMax,
                        double& midSum, double& sideSum)
{
    for (; i < n; ++i) {
        float mid = (left[i] + right[i]) * 0.5f;
        float side = (left[i] - right[i]) * 0.5f;
        mid = mid != mid ? 0.0f : mid;
        side = side != side ? 0.0f : side;
        const float am = std::fabs(mid);
        const float as = std::fabs(side);
        midMax = am > midMax ? am : midMax;
        sideMax = as > sideMax ? as : sideMax;
        midSum += static_cast<double>(mid) * mid;
        sideSum += static_cast<double>(side) * side;
    }
}

// One step of a 300 ms exponential average per block of n samples: the block's weight
// 1 - exp(-n / (0.3 fs)) in single precision and its mean sum / n. Both are kept for the last
// block length and rate: hosts keep their block size, so the exponential runs when that
// changes, not at every call, and for a power-of-two length the mean is a product by an
// exact reciprocal, which equals the division bit for bit. Audio thread only, like the
// states it serves.
class BlockAverage {
public:
    void setBlock(int n, double sampleRate)
    {
        if (n != n_ || !(sampleRate == rate_)) {
            n_ = n;
            rate_ = sampleRate;
            weight_ = weightFor(n, sampleRate);
            reciprocal_ = n > 0 && (n & (n - 1)) == 0 ? 1.0 / n : 0.0;
        }
    }
    // A state that an infinite block made non-finite restarts from 0 instead of staying NaN
    // for good; one that decays below 1e-30 ends on 0.
    float step(float state, double sum) const
    {
        if (!std::isfinite(state))
            state = 0.0f;
        const double mean = reciprocal_ > 0.0 ? sum * reciprocal_ : sum / n_;
        const float next = state + weight_ * (static_cast<float>(mean) - state);
        return next < 1e-30f ? 0.0f : next;  // a mean square so small is silence; no subnormals
    }
    static float weightFor(int n, double sampleRate);
    // The block length, weight and reciprocal step() uses (after setBlock).
    int length() const { return n_; }
    float weight() const { return weight_; }
    double reciprocal() const { return reciprocal_; }

private:
    int n_ = 0;
    double rate_ = std::nan("");  // matches no rate: the first block sets everything
    float weight_ = 0.0f;
    double reciprocal_ = 0.0;  // 1 / n when n is a power of two, else 0
};

}  // namespace corvane::dsp

namespace corvane::compressor {

// Mid/side peaks and RMS of one signal point (kernel input or output).
struct QVKMidSideMeter {
    std::atomic<float> midPeak{0.0f};  // atomic maximum; exchanged with 0 by the reader
    std::atomic<float> sidePeak{0.0f};
    std::atomic<float> midMeanSquare{0.0f};  // published by the writer, read by the reader
    std::atomic<float> sideMeanSquare{0.0f};
    float midState = 0.0f;  // audio thread only
    float sideState = 0.0f;
    dsp::BlockAverage average;  // audio thread only

    // [audio thread] right null = mono (side 0). gain scales the levels (the input meter
    // shows the signal after the input gain).
    void publish(const float* left, const float* right, int count, double sampleRate, float gain);
    // The same for processors with AVX2 and FMA (MeterFeedAvx2.cpp; x86-64 builds only), as
    // one pass over a call's buffers: the kernel's AVX2 path gathers the same lanes block by
    // block and folds them with MeterCells::foldAvx2, and the tests hold it to this.
    void publishAvx2(const float* left, const float* right, int count, double sampleRate, float gain);
    // The same, adding the left and right peaks and sums of squares of a NaN-free block into
    // peaks[2] and sums[2] in the same pass.
    void publishAvx2(const float* left, const float* right, int count, double sampleRate, float gain,
                     float* peaks, double* sums);

private:
    friend struct MeterCells;
    void finish(float midMax, float sideMax, double midSum, double sideSum, int count, double sampleRate,
                float gain);
};

// Peaks and double-precision sums of squares of two rows (mid and side, or left and right)
// over the full groups of eight samples of a host call, as the AVX2 path gathers them block
// by block (a control block starts on a group): eight peak lanes per row, and per sum row
// the lanes of each group's low four samples, then those of its high four.
struct MeterRows {
    alignas(32) float peak[2][8];
    alignas(32) double sum[2][8];
};

// Per-call accumulators of the render path; start values as constructed. The AVX2 path's
// lanes and rows carry no start values: the call's first block (offset 0) writes them.
struct BlockMeters {
    float gainMin = 1.0f;
    float inPeak[2] = {0.0f, 0.0f};
    float outPeak[2] = {0.0f, 0.0f};
    double inSum[2] = {0.0, 0.0};
    double outSum[2] = {0.0, 0.0};
    // The input's peaks and sums after the input gain, per channel (AVX2), folded into the
    // totals above at the end of the call.
    alignas(32) float inPeakLanes[2][8];
    alignas(32) double inSumLanes[2][8];
    // The input's and the output's mid/side rows and the output's left/right rows (AVX2),
    // and the input samples after the call's last full group (the output is read back
    // from its buffers; the input buffers may be the output's).
    MeterRows inMidSide, outMidSide, outChannels;
    alignas(32) float inTail[2][8];
};

struct MeterCells {
    std::atomic<float> inPeak[2] = {0.0f, 0.0f};
    std::atomic<float> outPeak[2] = {0.0f, 0.0f};
    std::atomic<float> inMeanSquare[2] = {0.0f, 0.0f};
    std::atomic<float> outMeanSquare[2] = {0.0f, 0.0f};
    std::atomic<float> minGainDb{0.0f};
    std::atomic<uint32_t> blocks{0};
    float inState[2] = {0.0f, 0.0f};  // audio thread only
    float outState[2] = {0.0f, 0.0f};
    dsp::BlockAverage average;  // audio thread only
    // The last value this thread stored into minGainDb and the gain it came from (the floor
    // counts as 1e-6); audio thread only.
    float lowestDb = std::nan("");
    float lowestGain = 0.0f;

    // [audio thread] Folds one host block of n samples; with one channel the right
    // values are copies of the left ones.
    void fold(const BlockMeters& m, int channels, int n, double sampleRate);
    // [audio thread] The AVX2 path's end of a call: the lanes and rows the render path
    // gathered, the tails after them, then the levels of both mid/side meters (the input's
    // with inputGain) and of these cells, as the input meter's publish before the call, and
    // the output meter's publish and fold after it, store them. x86-64 builds only.
    void foldAvx2(BlockMeters& m, QVKMidSideMeter& inMidSide, QVKMidSideMeter& outMidSide,
                  const float* const* out, int channels, int n, double sampleRate, float inputGain);

private:
    // The lowest gain into minGainDb, and the call counted.
    void foldGainAndCount(float gainMin);
};

inline void MeterCells::foldGainAndCount(float g)
{
    // While the cell still holds what this thread wrote for lowestGain (the editor has not
    // drained it), a gain at least 0.01 % above that one cannot lower it, and the logarithm
    // is skipped: 0.01 % is some 9e-4 dB, over a hundred float steps of the dB value and far
    // beyond the logarithm's rounding error, so a skipped value is never one that would
    // have been stored.
    if (!(minGainDb.load(std::memory_order_relaxed) == lowestDb && g >= lowestGain * 1.0001f)) {
        const bool floored = !(g > 0.000001f);
        const float db = floored ? -120.0f : 20.0f * std::log10(g);
        if (dsp::atomicMin(minGainDb, db)) {
            lowestDb = db;
            lowestGain = floored ? 0.000001f : g;
        }
    }
    blocks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace corvane::compressor

namespace corvane::dsp {

// peak = max(peak, max |x|); sum += sum of x^2 in double precision. x must be free of NaN.
void peakAndSumOfSquares(const float* x, int n, float& peak, double& sum);
// The same for processors with AVX2 and FMA (the sum may differ in its last bits).
void peakAndSumOfSquaresAvx2(const float* x, int n, float& peak, double& sum);

}  // namespace corvane::dsp
