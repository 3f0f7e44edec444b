// The K-weighting for processors with AVX2 and FMA. The four sections (shelf left, shelf
// right, high-pass left, high-pass right) share the lanes of one 256-bit register, so one set
// of operations per sample runs all of them. The high-pass lanes run kLag samples behind the
// shelf lanes and read the shelf's output back from a small ring: with a shorter lag the
// register's own dependence on last sample's shelf output would set the pace, not the
// sections' recursions. Only these functions carry the target; what they call keeps the
// baseline one.
//
// A call leaves the high-pass lanes kLag samples short. Run on its own, that tail keeps the
// shelf lanes idle for kLag samples, and the next call's first kLag samples keep the
// high-pass lanes idle: on short host blocks that is most of the work. So the tail waits in
// the register's spare lanes of the next call's start whenever nothing can tell the
// difference: the next call is at least kLag long and of the same channel count, no step
// ends inside the tail (so nothing is published late), and everything is finite (so the
// overflow reset sees the same sums). The lanes then run exactly the operations, split at
// exactly the points, of the tail run on its own: every state and every sum is the same.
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

// The coefficient rows of the four lanes (LoudnessMeter::laneCoeffs_).
__attribute__((always_inline, target("avx2,fma"))) inline Coeffs coeffsOf(const double (&rows)[5][4])
{
    return Coeffs{_mm256_load_pd(rows[0]), _mm256_load_pd(rows[1]), _mm256_load_pd(rows[2]), _mm256_load_pd(rows[3]),
                  _mm256_load_pd(rows[4])};
}

// The high-pass samples that a lane sum adds to the step: the left lane only for mono.
__attribute__((always_inline, target("avx2,fma"))) inline double highPassSum(__m256d acc, bool mono)
{
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, acc);
    return mono ? lanes[2] : lanes[2] + lanes[3];
}

// Every lane of the states and every slot of the ring finite.
__attribute__((always_inline, target("avx2,fma"))) inline bool allFinite(__m256d z1, __m256d z2, const double* ring)
{
    // x - x is 0 for a finite x and NaN otherwise.
    __m256d d = _mm256_or_pd(_mm256_sub_pd(z1, z1), _mm256_sub_pd(z2, z2));
    for (int i = 0; i < 2 * kLag; i += 4) {
        const __m256d r = _mm256_load_pd(ring + i);
        d = _mm256_or_pd(d, _mm256_sub_pd(r, r));
    }
    return _mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_EQ_OQ)) == 0xF;
}

}  // namespace

__attribute__((target("avx2,fma"))) void LoudnessMeter::processAvx2(const float* left, const float* right,
                                                                     int count)
{
    const bool mono = !right;
    if (mono)
        right = left;
    if (tailPending_ && (count < kLag || mono != tailMono_))
        finishTail();
    const Coeffs k = coeffsOf(laneCoeffs_);
    const __m256d z1In = _mm256_load_pd(z1_), z2In = _mm256_load_pd(z2_);
    __m256d z1 = z1In, z2 = z2In;
    // The ring lives in the meter, so a tail left by the last call is already in place.
    static_assert(sizeof lagRing_ == 2 * kLag * sizeof(double));
    double* ring = lagRing_;
    const bool tail = tailPending_;
    if (!tail)
        std::fill(ring, ring + 2 * kLag, 0.0);
    tailPending_ = false;

    // Shelf only for the first kLag samples; the high-pass lanes finish the last call's tail
    // there, or their work is discarded.
    const __m256d tailSum = runLanes<true>(z1, z2, k, left, right, ring, 0, std::min(count, kLag));
    if (tail) {
        stepSum_ += highPassSum(tailSum, mono);
        stepCount_ += kLag;  // ends no step: checked when the tail was left
    } else {
        z1 = _mm256_blend_pd(z1, z1In, 0xC);
        z2 = _mm256_blend_pd(z2, z2In, 0xC);
    }

    // Then both; steps end on high-pass samples.
    for (int t = kLag; t < count;) {
        const int segment = std::min(count - t, stepLength_ - stepCount_);
        stepSum_ += highPassSum(runLanes<true>(z1, z2, k, left, right, ring, t, t + segment), mono);
        stepCount_ += segment;
        t += segment;
        if (stepCount_ >= stepLength_)
            endStep();
    }

    if (count >= kLag && stepCount_ + kLag < stepLength_ && std::isfinite(stepSum_) &&
        allFinite(z1, z2, ring)) {
        // Leave the tail to the next call, the ring turned so that the high-pass lanes'
        // timeline sample t reads slot t there too.
        if (const int turn = count & (kLag - 1)) {
            alignas(32) double turned[2 * kLag];
            for (int t = 0; t < kLag; ++t) {
                const int from = 2 * ((turn + t) & (kLag - 1));
                turned[2 * t] = ring[from];
                turned[2 * t + 1] = ring[from + 1];
            }
            std::copy(turned, turned + 2 * kLag, ring);
        }
        tailPending_ = true;
        tailMono_ = mono;
    } else {
        // The high-pass alone catching up.
        const __m256d z1Shelf = z1, z2Shelf = z2;
        for (int t = std::max(count, kLag); t < count + kLag;) {
            const int segment = std::min(count + kLag - t, stepLength_ - stepCount_);
            stepSum_ += highPassSum(runLanes<false>(z1, z2, k, left, right, ring, t, t + segment), mono);
            stepCount_ += segment;
            t += segment;
            if (stepCount_ >= stepLength_)
                endStep();
        }
        z1 = _mm256_blend_pd(z1, z1Shelf, 0x3);
        z2 = _mm256_blend_pd(z2, z2Shelf, 0x3);
    }
    if (mono) {  // the right sections keep their state, as in the baseline copy
        z1 = _mm256_blend_pd(z1, z1In, 0xA);
        z2 = _mm256_blend_pd(z2, z2In, 0xA);
    }
    _mm256_store_pd(z1_, z1);
    _mm256_store_pd(z2_, z2);
}

// The tail left by the last call, run on its own as that call would have run it.
__attribute__((target("avx2,fma"))) void LoudnessMeter::finishTail()
{
    tailPending_ = false;
    const Coeffs k = coeffsOf(laneCoeffs_);
    const __m256d z1In = _mm256_load_pd(z1_), z2In = _mm256_load_pd(z2_);
    __m256d z1 = z1In, z2 = z2In;
    stepSum_ += highPassSum(runLanes<false>(z1, z2, k, nullptr, nullptr, lagRing_, 0, kLag), tailMono_);
    stepCount_ += kLag;  // ends no step
    // The shelf lanes idled; a mono call's right sections keep their state.
    if (tailMono_) {
        z1 = _mm256_blend_pd(z1, z1In, 0xB);
        z2 = _mm256_blend_pd(z2, z2In, 0xB);
    } else {
        z1 = _mm256_blend_pd(z1, z1In, 0x3);
        z2 = _mm256_blend_pd(z2, z2In, 0x3);
    }
    _mm256_store_pd(z1_, z1);
    _mm256_store_pd(z2_, z2);
}

}  // namespace corvane::dsp
#endif
