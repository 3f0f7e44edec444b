// The meter sums for processors with AVX2 and FMA, chosen with the render path's AVX2 copy.
// Only these functions carry the target; everything they call keeps the baseline one.
#include "dsp/KernelImpl.h"
#include "dsp/MeterFeed.h"

#include <cmath>
#include <cstddef>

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

// Both rows' sums, each row's lanes added as publishAvx2 adds them.
__attribute__((always_inline, target("avx2,fma"))) inline void rowSums(const MeterRows& r, double& sum0, double& sum1)
{
    lanesSum(_mm256_add_pd(_mm256_load_pd(r.sum[0]), _mm256_load_pd(r.sum[0] + 4)),
             _mm256_add_pd(_mm256_load_pd(r.sum[1]), _mm256_load_pd(r.sum[1] + 4)), sum0, sum1);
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

__attribute__((target("avx2,fma"))) void MeterCells::foldAvx2(BlockMeters& m, QVKMidSideMeter& inMidSide,
                                                                 QVKMidSideMeter& outMidSide, const float* const* out,
                                                                 int channels, int n, double sampleRate, float inputGain)
{
    if (n <= 0) {
        fold(m, channels, n, sampleRate);  // the render path gathered nothing; the meters publish nothing
        return;
    }
    static_assert(sizeof inState == 8 && offsetof(MeterCells, outState) == offsetof(MeterCells, inState) + 8);
    static_assert(offsetof(QVKMidSideMeter, sideState) == offsetof(QVKMidSideMeter, midState) + 4);
    const bool stereo = channels >= 2;
    const int right = stereo ? 1 : 0;
    const int n8 = n & ~7;

    // The peaks of the eight rows: input left, right (after the input gain), input mid, side,
    // output mid, side, output left, right.
    float inPeaks[2], inMid, inSide, outMid, outSide, pl, pr;
    lanesMax(_mm256_load_ps(m.inPeakLanes[0]), _mm256_load_ps(m.inPeakLanes[right]), inPeaks[0], inPeaks[1]);
    lanesMax(_mm256_load_ps(m.inMidSide.peak[0]), _mm256_load_ps(m.inMidSide.peak[1]), inMid, inSide);
    lanesMax(_mm256_load_ps(m.outMidSide.peak[0]), _mm256_load_ps(m.outMidSide.peak[1]), outMid, outSide);
    lanesMax(_mm256_load_ps(m.outChannels.peak[0]), _mm256_load_ps(m.outChannels.peak[1]), pl, pr);
    // The sums, each row's lanes as publishAvx2 adds them; the input's after the gain one
    // lane after the other, into what the last block's tail left, as a single pass adds them.
    double inMidSum, inSideSum, outMidSum, outSideSum, sl, sr;
    rowSums(m.inMidSide, inMidSum, inSideSum);
    rowSums(m.outMidSide, outMidSum, outSideSum);
    rowSums(m.outChannels, sl, sr);
    for (int c = 0; c <= right; ++c) {
        m.inPeak[c] = inPeaks[c] > m.inPeak[c] ? inPeaks[c] : m.inPeak[c];
        double sum = 0.0;
        for (int k = 0; k < 8; ++k)
            sum += m.inSumLanes[c][k];
        m.inSum[c] += sum;
    }
    pl = pl > m.outPeak[0] ? pl : m.outPeak[0];
    pr = pr > m.outPeak[1] ? pr : m.outPeak[1];
    if (n8 < n) {  // the samples after the last full group
        dsp::midSideTail(m.inTail[0], m.inTail[right], 0, n - n8, inMid, inSide, inMidSum, inSideSum);
        dsp::midSideTail(out[0], out[right], n8, n, outMid, outSide, outMidSum, outSideSum);
        dsp::peakAndSumTail(out[0], n8, n, pl, sl);
        if (stereo)
            dsp::peakAndSumTail(out[1], n8, n, pr, sr);
    }
    m.outPeak[0] = pl;
    m.outSum[0] += sl;
    if (stereo) {
        m.outPeak[1] = pr;
        m.outSum[1] += sr;
    }

    // The eight 300 ms averages in the lanes of one register, lane by lane the operations of
    // BlockAverage::step (no operation fused): input mid, side, output mid, side, then the
    // input's and the output's left and right.
    average.setBlock(n, sampleRate);
    const double g2 = static_cast<double>(inputGain) * inputGain;
    const __m128 sides = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&inMidSide.midState)),
                                      reinterpret_cast<const __m64*>(&outMidSide.midState));
    __m256 state = _mm256_insertf128_ps(_mm256_castps128_ps256(sides), _mm_loadu_ps(inState), 1);
    __m256d sumsLo = _mm256_setr_pd(g2 * inMidSum, g2 * inSideSum, outMidSum, outSideSum);
    __m256d sumsHi = _mm256_setr_pd(m.inSum[0], m.inSum[right], m.outSum[0], m.outSum[right]);
    state = _mm256_and_ps(state, _mm256_cmp_ps(_mm256_sub_ps(state, state), _mm256_setzero_ps(), _CMP_EQ_OQ));
    if (average.reciprocal() > 0.0) {
        const __m256d r = _mm256_set1_pd(average.reciprocal());
        sumsLo = _mm256_mul_pd(sumsLo, r);
        sumsHi = _mm256_mul_pd(sumsHi, r);
    } else {
        const __m256d d = _mm256_set1_pd(static_cast<double>(average.length()));
        sumsLo = _mm256_div_pd(sumsLo, d);
        sumsHi = _mm256_div_pd(sumsHi, d);
    }
    const __m256 mean = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(sumsLo)), _mm256_cvtpd_ps(sumsHi), 1);
    __m256 next = _mm256_add_ps(state, _mm256_mul_ps(_mm256_set1_ps(average.weight()), _mm256_sub_ps(mean, state)));
    next = _mm256_andnot_ps(_mm256_cmp_ps(next, _mm256_set1_ps(1e-30f), _CMP_LT_OQ), next);
    const __m128 nextSides = _mm256_castps256_ps128(next);
    const __m128 nextChannels = _mm256_extractf128_ps(next, 1);
    _mm_storel_pi(reinterpret_cast<__m64*>(&inMidSide.midState), nextSides);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&outMidSide.midState), nextSides);
    _mm_storeu_ps(inState, nextChannels);
    alignas(32) float s[8];
    _mm256_store_ps(s, next);
    inMidSide.midMeanSquare.store(s[0], std::memory_order_relaxed);
    inMidSide.sideMeanSquare.store(s[1], std::memory_order_relaxed);
    outMidSide.midMeanSquare.store(s[2], std::memory_order_relaxed);
    outMidSide.sideMeanSquare.store(s[3], std::memory_order_relaxed);
    inMeanSquare[0].store(s[4], std::memory_order_relaxed);
    inMeanSquare[1].store(s[5], std::memory_order_relaxed);
    outMeanSquare[0].store(s[6], std::memory_order_relaxed);
    outMeanSquare[1].store(s[7], std::memory_order_relaxed);

    dsp::atomicMax(inMidSide.midPeak, inMid * inputGain);
    dsp::atomicMax(inMidSide.sidePeak, inSide * inputGain);
    dsp::atomicMax(outMidSide.midPeak, outMid * 1.0f);
    dsp::atomicMax(outMidSide.sidePeak, outSide * 1.0f);
    dsp::atomicMax(inPeak[0], m.inPeak[0]);
    dsp::atomicMax(outPeak[0], m.outPeak[0]);
    dsp::atomicMax(inPeak[1], m.inPeak[right]);
    dsp::atomicMax(outPeak[1], m.outPeak[right]);
    foldGainAndCount(m.gainMin);
}

}  // namespace corvane::compressor
#endif
