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
namespace {

// The largest lane of a and of b (all lanes non-negative and not NaN).
__attribute__((always_inline, target("avx2,fma"))) inline void lanesMax(__m256 a, __m256 b, float& maxA, float& maxB)
{
    // [a0..3 | b0..3] against [a4..7 | b4..7], then within each half.
    __m256 m = _mm256_max_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
    m = _mm256_max_ps(m, _mm256_permute_ps(m, 0x4E));
    m = _mm256_max_ps(m, _mm256_permute_ps(m, 0xB1));
    maxA = _mm256_cvtss_f32(m);
    maxB = _mm_cvtss_f32(_mm256_extractf128_ps(m, 1));
}

// (a0 + a1) + (a2 + a3) and the same of b, as the scalar sums were taken.
__attribute__((always_inline, target("avx2,fma"))) inline void lanesSum(__m256d a, __m256d b, double& sumA, double& sumB)
{
    const __m256d pairs = _mm256_hadd_pd(a, b);  // a0+a1, b0+b1, a2+a3, b2+b3
    const __m128d sums = _mm_add_pd(_mm256_castpd256_pd128(pairs), _mm256_extractf128_pd(pairs, 1));
    sumA = _mm_cvtsd_f64(sums);
    sumB = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
}

}  // namespace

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
    // The lanes fold in registers; the sums keep the order (t0 + t1) + (t2 + t3).
    float midMax, sideMax;
    lanesMax(midPk, sidePk, midMax, sideMax);
    double midSum, sideSum;
    lanesSum(_mm256_add_pd(m0, m1), _mm256_add_pd(s0, s1), midSum, sideSum);
    if (channelSums) {
        float pl, pr;
        lanesMax(lPk, rPk, pl, pr);
        pl = pl > peaks[0] ? pl : peaks[0];
        pr = pr > peaks[1] ? pr : peaks[1];
        double sl, sr;
        lanesSum(_mm256_add_pd(l0, l1), _mm256_add_pd(r0, r1), sl, sr);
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
