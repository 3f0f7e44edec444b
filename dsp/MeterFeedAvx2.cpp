// The meter sums for processors with AVX2 and FMA, chosen with the render path's AVX2 copy.
// Only these functions carry the target; everything they call keeps the baseline one.
#include "dsp/KernelImpl.h"
#include "dsp/MeterFeed.h"

#include <cmath>

#if CORVANE_HAS_AVX2_PATH
#include <immintrin.h>

namespace corvane::dsp {

__attribute__((target("avx2,fma"))) void peakAndSumOfSquaresAvx2(const float* x, int n, float& peak, double& sum)
{
    int i = 0;
    float pk = peak;
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 vpk = _mm256_set1_ps(pk);
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        vpk = _mm256_max_ps(vpk, _mm256_and_ps(v, absMask));
        const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        s0 = _mm256_fmadd_pd(lo, lo, s0);
        s1 = _mm256_fmadd_pd(hi, hi, s1);
    }
    alignas(32) float p8[8];
    _mm256_store_ps(p8, vpk);
    for (float v : p8)
        pk = v > pk ? v : pk;
    alignas(32) double t[4];
    _mm256_store_pd(t, _mm256_add_pd(s0, s1));
    double total = (t[0] + t[1]) + (t[2] + t[3]);
    peakAndSumTail(x, i, n, pk, total);
    peak = pk;
    sum += total;
}

}  // namespace corvane::dsp

namespace corvane::compressor {

__attribute__((target("avx2,fma"))) void QVKMidSideMeter::publishAvx2(const float* left, const float* right,
                                                                      int count, double sampleRate, float gain)
{
    publishAvx2(left, right, count, sampleRate, gain, nullptr, nullptr);
}

__attribute__((target("avx2,fma"))) void QVKMidSideMeter::publishAvx2(const float* left, const float* right,
                                                                      int count, double sampleRate, float gain,
                                                                      float* peaks, double* sums)
{
    if (count <= 0 || !left)
        return;
    if (!right)
        right = left;
    // With peaks and sums, the left and right peaks and sums of squares come from the same
    // pass (both NaN-free here, as the kernel's output is).
    const bool channelSums = peaks && sums;
    __m256 lPk = _mm256_setzero_ps(), rPk = _mm256_setzero_ps();
    __m256d l0 = _mm256_setzero_pd(), l1 = _mm256_setzero_pd(), r0 = _mm256_setzero_pd(), r1 = _mm256_setzero_pd();
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 midPk = _mm256_setzero_ps(), sidePk = _mm256_setzero_ps();
    __m256d m0 = _mm256_setzero_pd(), m1 = _mm256_setzero_pd(), s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 l = _mm256_loadu_ps(left + i);
        const __m256 r = _mm256_loadu_ps(right + i);
        if (channelSums) {
            lPk = _mm256_max_ps(lPk, _mm256_and_ps(l, absMask));
            rPk = _mm256_max_ps(rPk, _mm256_and_ps(r, absMask));
            const __m256d a = _mm256_cvtps_pd(_mm256_castps256_ps128(l)), b = _mm256_cvtps_pd(_mm256_extractf128_ps(l, 1));
            const __m256d c = _mm256_cvtps_pd(_mm256_castps256_ps128(r)), d = _mm256_cvtps_pd(_mm256_extractf128_ps(r, 1));
            l0 = _mm256_fmadd_pd(a, a, l0);
            l1 = _mm256_fmadd_pd(b, b, l1);
            r0 = _mm256_fmadd_pd(c, c, r0);
            r1 = _mm256_fmadd_pd(d, d, r1);
        }
        __m256 mid = _mm256_mul_ps(_mm256_add_ps(l, r), half);
        __m256 side = _mm256_mul_ps(_mm256_sub_ps(l, r), half);
        // NaN would otherwise poison the averages for good; it counts as silence.
        mid = _mm256_and_ps(mid, _mm256_cmp_ps(mid, mid, _CMP_ORD_Q));
        side = _mm256_and_ps(side, _mm256_cmp_ps(side, side, _CMP_ORD_Q));
        midPk = _mm256_max_ps(midPk, _mm256_and_ps(mid, absMask));
        sidePk = _mm256_max_ps(sidePk, _mm256_and_ps(side, absMask));
        const __m256d ml = _mm256_cvtps_pd(_mm256_castps256_ps128(mid));
        const __m256d mh = _mm256_cvtps_pd(_mm256_extractf128_ps(mid, 1));
        const __m256d sl = _mm256_cvtps_pd(_mm256_castps256_ps128(side));
        const __m256d sh = _mm256_cvtps_pd(_mm256_extractf128_ps(side, 1));
        m0 = _mm256_fmadd_pd(ml, ml, m0);
        m1 = _mm256_fmadd_pd(mh, mh, m1);
        s0 = _mm256_fmadd_pd(sl, sl, s0);
        s1 = _mm256_fmadd_pd(sh, sh, s1);
    }
    alignas(32) float pk[16];
    _mm256_store_ps(pk, midPk);
    _mm256_store_ps(pk + 8, sidePk);
    float midMax = 0.0f;
    float sideMax = 0.0f;
    for (int j = 0; j < 8; ++j) {
        midMax = pk[j] > midMax ? pk[j] : midMax;
        sideMax = pk[8 + j] > sideMax ? pk[8 + j] : sideMax;
    }
    alignas(32) double t[8];
    _mm256_store_pd(t, _mm256_add_pd(m0, m1));
    _mm256_store_pd(t + 4, _mm256_add_pd(s0, s1));
    double midSum = (t[0] + t[1]) + (t[2] + t[3]);
    double sideSum = (t[4] + t[5]) + (t[6] + t[7]);
    if (channelSums) {
        alignas(32) float p[16];
        _mm256_store_ps(p, lPk);
        _mm256_store_ps(p + 8, rPk);
        alignas(32) double q[8];
        _mm256_store_pd(q, _mm256_add_pd(l0, l1));
        _mm256_store_pd(q + 4, _mm256_add_pd(r0, r1));
        float pl = peaks[0], pr = peaks[1];
        for (int j = 0; j < 8; ++j) {
            pl = p[j] > pl ? p[j] : pl;
            pr = p[8 + j] > pr ? p[8 + j] : pr;
        }
        double sl = (q[0] + q[1]) + (q[2] + q[3]);
        double sr = (q[4] + q[5]) + (q[6] + q[7]);
        dsp::peakAndSumTail(left, i, count, pl, sl);
        dsp::peakAndSumTail(right, i, count, pr, sr);
        peaks[0] = pl;
        peaks[1] = pr;
        sums[0] += sl;
        sums[1] += sr;
    }
    dsp::midSideTail(left, right, i, count, midMax, sideMax, midSum, sideSum);
    finish(midMax, sideMax, midSum, sideSum, count, sampleRate, gain);
}

}  // namespace corvane::compressor
#endif
