#include "dsp/LoudnessMeter.h"

#include "dsp/FlushDenormals.h"
#include "dsp/KernelImpl.h"  // CORVANE_HAS_AVX2_PATH, the processor check

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::dsp {

void LoudnessMeter::prepare(double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    sampleRate_ = fs;

    // Stage 1: high shelf, about +4 dB above 1.7 kHz.
    {
        const double k = std::tan(5284.078578647628 / fs);
        const double q = 0.7071752369554196;
        const double vh = 1.5848647011308556;
        const double vb = 1.2587209302325617;
        const double a0 = 1.0 + k / q + k * k;
        shelf_.b0 = (vh + vb * k / q + k * k) / a0;
        shelf_.b1 = 2.0 * (k * k - vh) / a0;
        shelf_.b2 = (vh - vb * k / q + k * k) / a0;
        shelf_.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf_.a2 = (1.0 - k / q + k * k) / a0;
    }
    // Stage 2: high-pass at about 38 Hz; the numerator is deliberately not normalised.
    {
        const double k = std::tan(119.8061151453059 / fs);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        highPass_.b0 = 1.0;
        highPass_.b1 = -2.0;
        highPass_.b2 = 1.0;
        highPass_.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass_.a2 = (1.0 - k / q + k * k) / a0;
    }
    // The AVX2 copy's rows, lanes shelf left, right, high-pass left, right: y = c0 u + z1,
    // z1' = c1 u + z2 - a1 z1, z2' = c2 u - a2 z1 (each output substituted into its state
    // updates; the high-pass numerator is 1, -2, 1).
    {
        const double sc1 = shelf_.b1 - shelf_.a1 * shelf_.b0, sc2 = shelf_.b2 - shelf_.a2 * shelf_.b0;
        const double hc1 = -2.0 - highPass_.a1, hc2 = 1.0 - highPass_.a2;
        const double rows[5][4] = {{shelf_.b0, shelf_.b0, 1.0, 1.0},
                                   {sc1, sc1, hc1, hc1},
                                   {sc2, sc2, hc2, hc2},
                                   {shelf_.a1, shelf_.a1, highPass_.a1, highPass_.a1},
                                   {shelf_.a2, shelf_.a2, highPass_.a2, highPass_.a2}};
        std::copy(&rows[0][0], &rows[0][0] + 20, &laneCoeffs_[0][0]);
    }
    const long step = std::lround(0.1 * fs);
    stepLength_ = step < 2 ? 1 : static_cast<int>(step);

    clearStates();
    tailPending_ = false;
    stepSum_ = 0.0;
    stepCount_ = 0;
    for (double& r : ring_)
        r = 0.0;
    ringIndex_ = 0;
    ringFill_ = 0;
    momentary_.store(kNoValue, std::memory_order_relaxed);
    shortTerm_.store(kNoValue, std::memory_order_relaxed);
}

bool LoudnessMeter::fastPathSupported()
{
    return compressor::Kernel::Impl::avx2Supported();  // the same copies as the render path's
}

void LoudnessMeter::clearStates()
{
    for (int c = 0; c < 2; ++c)
        z1_[kShelf + c] = z2_[kShelf + c] = z1_[kHighPass + c] = z2_[kHighPass + c] = 0.0;
}

void LoudnessMeter::finishPendingTail()
{
#if CORVANE_HAS_AVX2_PATH
    if (tailPending_)
        finishTail();
#endif
}

void LoudnessMeter::process(const float* left, const float* right, int count)
{
    const ScopedFlushDenormals flushDenormals;
    processFlushed(left, right, count);
}

void LoudnessMeter::processFlushed(const float* left, const float* right, int count)
{
    if (!left || count <= 0)
        return;
    if (!fastPath_)
        finishPendingTail();  // left by the AVX2 copy before a switch
    bool done = false;
#if CORVANE_HAS_AVX2_PATH
    if (fastPath_) {
        processAvx2(left, right, count);
        done = true;
    }
#endif
#if defined(__SSE2__)
    if (!done && right) {
        processStereo(left, right, count);
        done = true;
    }
#endif
    if (!done)
        processPortable(left, right, count);
    // An overflow inside a step stays in that step's sum; the filters restart after the call.
    if (!std::isfinite(stepSum_)) {
        clearStates();
        stepSum_ = 0.0;
    }
}

void LoudnessMeter::processPortable(const float* left, const float* right, int count)
{
    const int channels = right ? 2 : 1;
    const float* in[2] = {left, right};
    // Locals so the two channels' recursions stay in registers.
    const Section s = shelf_;
    const Section h = highPass_;
    double sz1[2] = {z1_[kShelf + 0], z1_[kShelf + 1]}, sz2[2] = {z2_[kShelf + 0], z2_[kShelf + 1]};
    double hz1[2] = {z1_[kHighPass + 0], z1_[kHighPass + 1]}, hz2[2] = {z2_[kHighPass + 0], z2_[kHighPass + 1]};
    for (int i = 0; i < count; ++i) {
        double w = 0.0;
        for (int c = 0; c < channels; ++c) {
            const float v = in[c][i];
            const double x = v != v ? 0.0 : static_cast<double>(v);
            const double ys = s.b0 * x + sz1[c];
            sz1[c] = s.b1 * x - s.a1 * ys + sz2[c];
            sz2[c] = s.b2 * x - s.a2 * ys;
            const double yh = h.b0 * ys + hz1[c];
            hz1[c] = h.b1 * ys - h.a1 * yh + hz2[c];
            hz2[c] = h.b2 * ys - h.a2 * yh;
            if constexpr (!CORVANE_HAS_FLUSH_MODE) {
                // No flush mode to rely on: states this small square to nothing.
                for (double* z : {&sz1[c], &sz2[c], &hz1[c], &hz2[c]})
                    *z = std::fabs(*z) < 1e-150 ? 0.0 : *z;
            }
            w += yh * yh;
        }
        stepSum_ += w;
        if (++stepCount_ >= stepLength_)
            endStep();
    }
    for (int c = 0; c < 2; ++c) {
        z1_[kShelf + c] = sz1[c];
        z2_[kShelf + c] = sz2[c];
        z1_[kHighPass + c] = hz1[c];
        z2_[kHighPass + c] = hz2[c];
    }
}

#if defined(__SSE2__)
// Left and right in the two lanes of one register. Each section's output is substituted
// into its state updates (z1' = (b1 - a1 b0) x + z2 - a1 z1, z2' = (b2 - a2 b0) x - a2 z1),
// so a state reaches the next one through one product and one sum instead of a chain of
// four; in double precision the difference is far below anything a float reading shows.
void LoudnessMeter::processStereo(const float* left, const float* right, int count)
{
    const __m128d sb0 = _mm_set1_pd(shelf_.b0);
    const __m128d sc1 = _mm_set1_pd(shelf_.b1 - shelf_.a1 * shelf_.b0), sc2 = _mm_set1_pd(shelf_.b2 - shelf_.a2 * shelf_.b0);
    const __m128d sa1 = _mm_set1_pd(shelf_.a1), sa2 = _mm_set1_pd(shelf_.a2);
    // The high-pass numerator is 1, -2, 1.
    const __m128d hc1 = _mm_set1_pd(-2.0 - highPass_.a1), hc2 = _mm_set1_pd(1.0 - highPass_.a2);
    const __m128d ha1 = _mm_set1_pd(highPass_.a1), ha2 = _mm_set1_pd(highPass_.a2);
    __m128d sz1 = _mm_setr_pd(z1_[kShelf + 0], z1_[kShelf + 1]), sz2 = _mm_setr_pd(z2_[kShelf + 0], z2_[kShelf + 1]);
    __m128d hz1 = _mm_setr_pd(z1_[kHighPass + 0], z1_[kHighPass + 1]), hz2 = _mm_setr_pd(z2_[kHighPass + 0], z2_[kHighPass + 1]);
    int i = 0;
    while (i < count) {
        const int segment = std::min(count - i, stepLength_ - stepCount_);
        __m128d acc = _mm_setzero_pd();
        for (int end = i + segment; i < end; ++i) {
            __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
            x = _mm_and_pd(x, _mm_cmpord_pd(x, x));  // NaN reads as silence
            const __m128d ys = _mm_add_pd(_mm_mul_pd(sb0, x), sz1);
            const __m128d s1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(sc1, x), sz2), _mm_mul_pd(sa1, sz1));
            sz2 = _mm_sub_pd(_mm_mul_pd(sc2, x), _mm_mul_pd(sa2, sz1));
            sz1 = s1;
            const __m128d yh = _mm_add_pd(ys, hz1);
            const __m128d h1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(hc1, ys), hz2), _mm_mul_pd(ha1, hz1));
            hz2 = _mm_sub_pd(_mm_mul_pd(hc2, ys), _mm_mul_pd(ha2, hz1));
            hz1 = h1;
            acc = _mm_add_pd(acc, _mm_mul_pd(yh, yh));
        }
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, acc);
        stepSum_ += lanes[0] + lanes[1];
        stepCount_ += segment;
        if (stepCount_ >= stepLength_)
            endStep();
    }
    alignas(16) double v[2];
    _mm_store_pd(v, sz1);
    z1_[kShelf + 0] = v[0], z1_[kShelf + 1] = v[1];
    _mm_store_pd(v, sz2);
    z2_[kShelf + 0] = v[0], z2_[kShelf + 1] = v[1];
    _mm_store_pd(v, hz1);
    z1_[kHighPass + 0] = v[0], z1_[kHighPass + 1] = v[1];
    _mm_store_pd(v, hz2);
    z2_[kHighPass + 0] = v[0], z2_[kHighPass + 1] = v[1];
}
#endif

void LoudnessMeter::endStep()
{
    ring_[ringIndex_] = stepSum_ / stepLength_;
    ringIndex_ = (ringIndex_ + 1) % kRingSize;
    if (ringFill_ < kRingSize)
        ++ringFill_;
    stepSum_ = 0.0;
    stepCount_ = 0;
    const int n = ringFill_;

    const int recent = n >= 4 ? 4 : n;
    double m = 0.0;
    for (int j = 1; j <= recent; ++j)
        m += ring_[(ringIndex_ - j + kRingSize) % kRingSize];
    m /= recent;
    double all = 0.0;
    for (int j = 0; j < kRingSize; ++j)
        all += ring_[j];  // unfilled slots are 0
    const double st = all / n;

    momentary_.store(m > 1e-20 ? static_cast<float>(10.0 * std::log10(m) - 0.691) : kNoValue,
                     std::memory_order_relaxed);
    shortTerm_.store(st > 1e-20 ? static_cast<float>(10.0 * std::log10(st) - 0.691) : kNoValue,
                     std::memory_order_relaxed);
}

}  // namespace corvane::dsp
