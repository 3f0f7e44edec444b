#include "dsp/MeterFeed.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::dsp {

void peakAndSumOfSquares(const float* x, int n, float& peak, double& sum)
{
    int i = 0;
    float pk = peak;
    double total = 0.0;
#if defined(__SSE2__)
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 vpk = _mm_set1_ps(pk);
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        vpk = _mm_max_ps(vpk, _mm_and_ps(v, absMask));
        const __m128d lo = _mm_cvtps_pd(v);
        const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
        s0 = _mm_add_pd(s0, _mm_mul_pd(lo, lo));
        s1 = _mm_add_pd(s1, _mm_mul_pd(hi, hi));
    }
    alignas(16) float p4[4];
    _mm_store_ps(p4, vpk);
    for (float v : p4)
        pk = v > pk ? v : pk;
    alignas(16) double t[2];
    _mm_store_pd(t, _mm_add_pd(s0, s1));
    total = t[0] + t[1];
#endif
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        pk = a > pk ? a : pk;
        total += static_cast<double>(x[i]) * x[i];
    }
    peak = pk;
    sum += total;
}

float meterBallistics(float state, double sum, int n, double sampleRate)
{
    const float fs = static_cast<float>(sampleRate);
    const float alpha = 1.0f - std::exp(-static_cast<float>(n) / (0.3f * fs));
    if (!std::isfinite(state))
        state = 0.0f;
    return state + alpha * (static_cast<float>(sum / n) - state);
}

}  // namespace corvane::dsp

namespace corvane::compressor {

void QVKMidSideMeter::publish(const float* left, const float* right, int count, double sampleRate,
                              float gain)
{
    if (count <= 0 || !left)
        return;
    if (!right)
        right = left;
    float midMax = 0.0f;
    float sideMax = 0.0f;
    double midSum = 0.0;
    double sideSum = 0.0;
    // Mid and side in chunks on the stack, then the shared peak / sum pass.
    constexpr int kChunk = 64;
    float mid[kChunk];
    float side[kChunk];
    for (int pos = 0; pos < count; pos += kChunk) {
        const int n = count - pos < kChunk ? count - pos : kChunk;
        const float* l = left + pos;
        const float* r = right + pos;
        for (int i = 0; i < n; ++i) {
            const float m = (l[i] + r[i]) * 0.5f;
            const float d = (l[i] - r[i]) * 0.5f;
            // NaN would otherwise poison the averages for good; it counts as silence.
            mid[i] = m != m ? 0.0f : m;
            side[i] = d != d ? 0.0f : d;
        }
        dsp::peakAndSumOfSquares(mid, n, midMax, midSum);
        dsp::peakAndSumOfSquares(side, n, sideMax, sideSum);
    }
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;  // tau = 14400 samples
    const double g2 = static_cast<double>(gain) * gain;
    midState = dsp::meterBallistics(midState, g2 * midSum, count, fs);
    sideState = dsp::meterBallistics(sideState, g2 * sideSum, count, fs);
    midMeanSquare.store(midState, std::memory_order_relaxed);
    sideMeanSquare.store(sideState, std::memory_order_relaxed);
    dsp::atomicMax(midPeak, midMax * gain);
    dsp::atomicMax(sidePeak, sideMax * gain);
}

void MeterCells::fold(BlockMeters m, int channels, int n, double sampleRate)
{
    if (channels < 2) {
        m.inPeak[1] = m.inPeak[0];
        m.outPeak[1] = m.outPeak[0];
        m.inSum[1] = m.inSum[0];
        m.outSum[1] = m.outSum[0];
    }
    for (int c = 0; c < 2; ++c) {
        dsp::atomicMax(inPeak[c], m.inPeak[c]);
        dsp::atomicMax(outPeak[c], m.outPeak[c]);
    }
    if (n > 0) {
        for (int c = 0; c < 2; ++c) {
            inState[c] = dsp::meterBallistics(inState[c], m.inSum[c], n, sampleRate);
            outState[c] = dsp::meterBallistics(outState[c], m.outSum[c], n, sampleRate);
            inMeanSquare[c].store(inState[c], std::memory_order_relaxed);
            outMeanSquare[c].store(outState[c], std::memory_order_relaxed);
        }
    }
    const float g = m.gainMin;
    const float db = g > 0.000001f ? 20.0f * std::log10(g) : -120.0f;
    dsp::atomicMin(minGainDb, db);
    blocks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace corvane::compressor
