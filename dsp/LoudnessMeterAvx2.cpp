// The K-weighting for processors with AVX2 and FMA. The four sections (shelf left, shelf
// right, high-pass left, high-pass right) share the lanes of one 256-bit register, so one set
// of operations per sample runs all of them. The high-pass lanes run kLag samples behind the
// shelf lanes and read the shelf's output back from a small ring: with a shorter lag the
// register's own dependence on last sample's shelf output would set the pace, not the
// sections' recursions. Only these functions carry the target; what they call keeps the
// baseline one.
#include "dsp/KernelImpl.h"
#include "dsp/LoudnessMeter.h"

#include <algorithm>

#if CORVANE_HAS_AVX2_PATH
#include <immintrin.h>

namespace corvane::dsp {
namespace {

constexpr int kLag = 8;  // a power of two: the ring slot of timeline sample t is t & (kLag - 1)

// Per lane: y = c0 u + z1, z1' = c1 u + z2 - a1 z1, z2' = c2 u - a2 z1 (each section's output
// substituted into its state updates, as in the baseline copy).
struct Coeffs {
    __m256d c0, c1, c2, a1, a2;
};

// Timeline sample t: the shelf lanes take input sample t, the high-pass lanes the shelf
// output of t - kLag from the ring.
template <bool kInput>
__attribute__((always_inline, target("avx2,fma"))) inline __m256d laneInput(const float* left, const float* right,
                                                                             const double* ring, int t)
{
    const __m128d shelved = _mm_load_pd(ring + 2 * (t & (kLag - 1)));
    __m128d x = _mm_setzero_pd();
    if constexpr (kInput) {
        x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + t), _mm_load_ss(right + t)));
        x = _mm_and_pd(x, _mm_cmpord_pd(x, x));  // NaN reads as silence
    }
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(x), shelved, 1);
}

// Runs timeline samples [t, end) and returns the lanes' sums of squared outputs. Inside the
// loop the state is z1 and w = z2 + c1 u (u the lane's current input): z1' = w - a1 z1 and
// w' = (c2 u + c1 u') - a2 z1 put one multiply-add between a state and the next, with the
// input terms off the recursion. The last sample goes back to z1, z2.
template <bool kInput>
__attribute__((always_inline, target("avx2,fma"))) inline __m256d runLanes(__m256d& z1, __m256d& z2, const Coeffs& k,
                                                                           const float* left, const float* right,
                                                                           double* ring, int t, int end)
{
    __m256d acc = _mm256_setzero_pd();
    __m256d u = laneInput<kInput>(left, right, ring, t);
    __m256d s1 = z1;
    __m256d w = _mm256_fmadd_pd(k.c1, u, z2);
    for (; t < end - 1; ++t) {
        const __m256d y = _mm256_fmadd_pd(k.c0, u, s1);
        _mm_store_pd(ring + 2 * (t & (kLag - 1)), _mm256_castpd256_pd128(y));
        const __m256d next = laneInput<kInput>(left, right, ring, t + 1);
        const __m256d v = _mm256_fmadd_pd(k.c1, next, _mm256_mul_pd(k.c2, u));
        const __m256d s1Next = _mm256_fnmadd_pd(k.a1, s1, w);
        w = _mm256_fnmadd_pd(k.a2, s1, v);
        s1 = s1Next;
        u = next;
        acc = _mm256_fmadd_pd(y, y, acc);
    }
    const __m256d y = _mm256_fmadd_pd(k.c0, u, s1);
    _mm_store_pd(ring + 2 * (t & (kLag - 1)), _mm256_castpd256_pd128(y));
    z2 = _mm256_fnmadd_pd(k.a2, s1, _mm256_mul_pd(k.c2, u));
    z1 = _mm256_fnmadd_pd(k.a1, s1, w);
    return _mm256_fmadd_pd(y, y, acc);
}

}  // namespace

__attribute__((target("avx2,fma"))) void LoudnessMeter::processAvx2(const float* left, const float* right,
                                                                     int count)
{
    const bool mono = !right;
    if (mono)
        right = left;
    const double sc1 = shelf_.b1 - shelf_.a1 * shelf_.b0, sc2 = shelf_.b2 - shelf_.a2 * shelf_.b0;
    // The high-pass numerator is 1, -2, 1.
    const double hc1 = -2.0 - highPass_.a1, hc2 = 1.0 - highPass_.a2;
    const Coeffs k{_mm256_setr_pd(shelf_.b0, shelf_.b0, 1.0, 1.0), _mm256_setr_pd(sc1, sc1, hc1, hc1),
                   _mm256_setr_pd(sc2, sc2, hc2, hc2),
                   _mm256_setr_pd(shelf_.a1, shelf_.a1, highPass_.a1, highPass_.a1),
                   _mm256_setr_pd(shelf_.a2, shelf_.a2, highPass_.a2, highPass_.a2)};
    const __m256d z1In = _mm256_setr_pd(shelfZ1_[0], shelfZ1_[1], highPassZ1_[0], highPassZ1_[1]);
    const __m256d z2In = _mm256_setr_pd(shelfZ2_[0], shelfZ2_[1], highPassZ2_[0], highPassZ2_[1]);
    __m256d z1 = z1In, z2 = z2In;
    alignas(32) double ring[2 * kLag] = {};

    // Shelf only for the first kLag samples; the high-pass lanes' work there is discarded.
    runLanes<true>(z1, z2, k, left, right, ring, 0, std::min(count, kLag));
    z1 = _mm256_blend_pd(z1, z1In, 0xC);
    z2 = _mm256_blend_pd(z2, z2In, 0xC);

    // Then both, and at the end the high-pass alone catching up; steps end on high-pass samples.
    __m256d z1Shelf = z1, z2Shelf = z2;
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) {
            z1Shelf = z1;
            z2Shelf = z2;
        }
        int t = phase == 0 ? kLag : std::max(count, kLag);
        const int end = phase == 0 ? count : count + kLag;
        while (t < end) {
            const int segment = std::min(end - t, stepLength_ - stepCount_);
            const __m256d acc = phase == 0 ? runLanes<true>(z1, z2, k, left, right, ring, t, t + segment)
                                           : runLanes<false>(z1, z2, k, left, right, ring, t, t + segment);
            alignas(32) double lanes[4];
            _mm256_store_pd(lanes, acc);
            stepSum_ += mono ? lanes[2] : lanes[2] + lanes[3];
            stepCount_ += segment;
            t += segment;
            if (stepCount_ >= stepLength_)
                endStep();
        }
    }
    z1 = _mm256_blend_pd(z1, z1Shelf, 0x3);
    z2 = _mm256_blend_pd(z2, z2Shelf, 0x3);
    if (mono) {  // the right sections keep their state, as in the baseline copy
        z1 = _mm256_blend_pd(z1, z1In, 0xA);
        z2 = _mm256_blend_pd(z2, z2In, 0xA);
    }

    alignas(32) double v[4];
    _mm256_store_pd(v, z1);
    shelfZ1_[0] = v[0], shelfZ1_[1] = v[1], highPassZ1_[0] = v[2], highPassZ1_[1] = v[3];
    _mm256_store_pd(v, z2);
    shelfZ2_[0] = v[0], shelfZ2_[1] = v[1], highPassZ2_[0] = v[2], highPassZ2_[1] = v[3];
}

}  // namespace corvane::dsp
#endif
