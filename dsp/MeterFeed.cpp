/*
 * Reduces blocks of samples to peaks and sums of squares, then folds those into atomic cells that
 * another thread can read. Sums are gathered in double precision; a shared exponential average
 * turns each block's sum into a mean square weighted by block length. Running averages live in
 * plain members owned by the audio thread, and the atomics only receive copies, whereas peaks go
 * straight into the cells as maxima. The SSE2 loops take groups of four samples and scalar tails
 * finish the rest.
 */
#include "dsp/MeterFeed.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::dsp {

void peakAndSumOfSquares(const float* x, int n, float& peak, double& sum)
{
    int i = 0;
    // Starting from the caller's peak lets successive calls accumulate one maximum over several
    // blocks.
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
        // The conversion widens only the two low floats, so the upper pair is moved down first.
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
    // For n = 10 the vector loop covers samples 0 to 7 and the tail adds 8 and 9; without SSE2, i
    // is still 0 and the tail does the whole block.
    peakAndSumTail(x, i, n, pk, total);
    peak = pk;
    sum += total;
}

float BlockAverage::weightFor(int n, double sampleRate)
{
    const float fs = static_cast<float>(sampleRate);
    // For 480 samples at 48 kHz this is 1 - exp(-480 / 14400), about 0.033.
    return 1.0f - std::exp(-static_cast<float>(n) / (0.3f * fs));
}

}  // namespace corvane::dsp

namespace corvane::compressor {

void QVKMidSideMeter::publish(const float* left, const float* right, int count, double sampleRate,
                              float gain)
{
    // Returning here leaves the averages where they were; they do not decay.
    if (count <= 0 || !left)
        return;
    if (!right)
        right = left;
    float midMax = 0.0f;
    float sideMax = 0.0f;
    double midSum = 0.0;
    double sideSum = 0.0;
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 midPk = _mm_setzero_ps(), sidePk = _mm_setzero_ps();
        __m128d m0 = _mm_setzero_pd(), m1 = _mm_setzero_pd(), s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
        for (; i + 4 <= count; i += 4) {
            const __m128 l = _mm_loadu_ps(left + i);
            const __m128 r = _mm_loadu_ps(right + i);
            __m128 mid = _mm_mul_ps(_mm_add_ps(l, r), half);
            __m128 side = _mm_mul_ps(_mm_sub_ps(l, r), half);
            // NaN would otherwise poison the averages for good; it counts as silence.
            mid = _mm_and_ps(mid, _mm_cmpord_ps(mid, mid));
            side = _mm_and_ps(side, _mm_cmpord_ps(side, side));
            midPk = _mm_max_ps(midPk, _mm_and_ps(mid, absMask));
            sidePk = _mm_max_ps(sidePk, _mm_and_ps(side, absMask));
            const __m128d ml = _mm_cvtps_pd(mid), mh = _mm_cvtps_pd(_mm_movehl_ps(mid, mid));
            const __m128d sl = _mm_cvtps_pd(side), sh = _mm_cvtps_pd(_mm_movehl_ps(side, side));
            m0 = _mm_add_pd(m0, _mm_mul_pd(ml, ml));
            m1 = _mm_add_pd(m1, _mm_mul_pd(mh, mh));
            s0 = _mm_add_pd(s0, _mm_mul_pd(sl, sl));
            s1 = _mm_add_pd(s1, _mm_mul_pd(sh, sh));
        }
        alignas(16) float pk[8];
        _mm_store_ps(pk, midPk);
        _mm_store_ps(pk + 4, sidePk);
        for (int j = 0; j < 4; ++j) {
            midMax = pk[j] > midMax ? pk[j] : midMax;
            sideMax = pk[4 + j] > sideMax ? pk[4 + j] : sideMax;
        }
        alignas(16) double t[4];
        _mm_store_pd(t, _mm_add_pd(m0, m1));
        _mm_store_pd(t + 2, _mm_add_pd(s0, s1));
        midSum = t[0] + t[1];
        sideSum = t[2] + t[3];
    }
#endif
    dsp::midSideTail(left, right, i, count, midMax, sideMax, midSum, sideSum);
    finish(midMax, sideMax, midSum, sideSum, count, sampleRate, gain);
}

void QVKMidSideMeter::finish(float midMax, float sideMax, double midSum, double sideSum, int count,
                             double sampleRate, float gain)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;  // tau = 14400 samples
    // Sums are of squared samples, so they scale by the gain squared while peaks scale by the
    // gain: a gain of 2 doubles a peak and quadruples the mean square.
    const double g2 = static_cast<double>(gain) * gain;
    // Must precede both steps, which use the weight and length it sets.
    average.setBlock(count, fs);
    midState = average.step(midState, g2 * midSum);
    sideState = average.step(sideState, g2 * sideSum);
    midMeanSquare.store(midState, std::memory_order_relaxed);
    sideMeanSquare.store(sideState, std::memory_order_relaxed);
    dsp::atomicMax(midPeak, midMax * gain);
    dsp::atomicMax(sidePeak, sideMax * gain);
}

void MeterCells::fold(const BlockMeters& m, int channels, int n, double sampleRate)
{
    // With one channel the right cells show copies of the left.
    const int right = channels < 2 ? 0 : 1;
    const int from[2] = {0, right};
    for (int c = 0; c < 2; ++c) {
        dsp::atomicMax(inPeak[c], m.inPeak[from[c]]);
        dsp::atomicMax(outPeak[c], m.outPeak[from[c]]);
    }
    // An empty block has no mean, so the averages are skipped; peaks, lowest gain and the call
    // count are still folded.
    if (n > 0) {
        average.setBlock(n, sampleRate);
        for (int c = 0; c < 2; ++c) {
            inState[c] = average.step(inState[c], m.inSum[from[c]]);
            outState[c] = average.step(outState[c], m.outSum[from[c]]);
            inMeanSquare[c].store(inState[c], std::memory_order_relaxed);
            outMeanSquare[c].store(outState[c], std::memory_order_relaxed);
        }
    }
    foldGainAndCount(m.gainMin);
}

}  // namespace corvane::compressor
