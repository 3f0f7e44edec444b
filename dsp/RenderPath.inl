// The per-sample signal path, run on control blocks of at most 32 samples.
//
// [SECTION] helpers
// [SECTION] laws in lanes
// [SECTION] detectors, portable
// [SECTION] detectors, SSE2
// [SECTION] render
//
// The loop shape follows the recursions: everything without a sample-to-sample dependency
// (input gain, levels to dB, the static curve, dB to linear gain, the apply stage) runs four
// samples at a time; only the gain smoothing, the mean-square average, the biquads and the
// ballistics run sample by sample, the two gain computers side by side in one register.
// The feedback styles close the loop through the output; where the detector levels need no
// linear mix they run in dB, so their recursion carries no logarithm or exponential.
//
// Compiled once per instruction set (Render.cpp, RenderAvx2.cpp); CORVANE_PATH names
// each copy's entry points. The including file brings the headers in first.

namespace corvane::compressor {

namespace {

// [SECTION] helpers

// Peak and double-precision sum of squares of a NaN-free block.
void accumulate(const float* x, int n, float& peak, double& sum)
{
#if defined(CORVANE_RENDER_AVX2)
    dsp::peakAndSumOfSquaresAvx2(x, n, peak, sum);
#else
    dsp::peakAndSumOfSquares(x, n, peak, sum);
#endif
}

void runBiquad(Biquad& q, float* d, int n)
{
    const double b0 = q.b0, b1 = q.b1, b2 = q.b2, a1 = q.a1, a2 = q.a2;
    double z1 = q.z1, z2 = q.z2;
    for (int i = 0; i < n; ++i) {
        const double x = d[i];
        const double y = b0 * x + z1;
        // An infinite sample leaves NaN in both states whatever the coefficients' signs
        // (x + (x - x) is x for every finite x); the vector form does the same.
        const double u = x + (x - x);
        z1 = b1 * u - a1 * y + z2;
        z2 = b2 * u - a2 * y;
        z1 = std::fabs(z1) < 1e-30 ? 0.0 : z1;
        z2 = std::fabs(z2) < 1e-30 ? 0.0 : z2;
        d[i] = static_cast<float>(y);
    }
    // An infinite input would leave NaN in the states for good and silence the detector.
    if (!std::isfinite(z1) || !std::isfinite(z2))
        z1 = z2 = 0.0;
    q.z1 = z1;
    q.z2 = z2;
}

inline float notNan(float v)
{
    return v != v ? 0.0f : v;
}

// Copies between distinct buffers. Most are 16 to 32 samples long: two fixed-size copies
// that may overlap inside dst compile to a few vector moves, where a library call costs more
// than the copy; empty copies cost nothing.
inline void copySamples(float* dst, const float* src, int n)
{
    if (n >= 16 && n <= 32) {
        std::memcpy(dst, src, sizeof(float) * 16);
        std::memcpy(dst + n - 16, src + n - 16, sizeof(float) * 16);
    } else if (n > 0) {
        std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(n));
    }
}

// [SECTION] laws in lanes

// The laws the path applies in more than one stage, each written once for a float, for four
// lanes and, in the AVX2 copy, for eight: the lane operations first (a mask is a bool, or
// all ones / all zeros per lane), then the laws.
namespace ops {

inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float mul(float a, float b) { return a * b; }
// The vector instructions' rules: the second operand wins when either is NaN.
inline float min(float a, float b) { return a < b ? a : b; }
inline float max(float a, float b) { return a > b ? a : b; }
inline bool lt(float a, float b) { return a < b; }
inline bool gt(float a, float b) { return a > b; }
inline bool ge(float a, float b) { return a >= b; }
inline bool both(bool a, bool b) { return a && b; }
inline float choose(bool m, float a, float b) { return m ? a : b; }
inline float keep(bool m, float v) { return m ? v : 0.0f; }
inline float zeroNan(float v) { return v != v ? 0.0f : v; }
inline float addProduct(float v, float d, float q) { return v + d * q; }
template <class V>
V splat(float v);
template <>
inline float splat<float>(float v) { return v; }
template <class V>
V loadLanes(const float* p);
template <>
inline float loadLanes<float>(const float* p) { return *p; }
inline void storeLanes(float* p, float v) { *p = v; }

#if defined(__SSE2__)
inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
inline __m128 max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
inline __m128 lt(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
inline __m128 gt(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
inline __m128 ge(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
inline __m128 both(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
inline __m128 choose(__m128 m, __m128 a, __m128 b)
{
#if defined(CORVANE_RENDER_AVX2)
    return _mm_blendv_ps(b, a, m);  // one blend instead of three logic operations
#else
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
#endif
}
inline __m128 keep(__m128 m, __m128 v) { return _mm_and_ps(m, v); }
inline __m128 zeroNan(__m128 v) { return _mm_and_ps(v, _mm_cmpord_ps(v, v)); }
// v + d * q, fused where the processor has it (the recursions' critical path).
inline __m128 addProduct(__m128 v, __m128 d, __m128 q)
{
#if defined(CORVANE_RENDER_AVX2)
    return _mm_fmadd_ps(d, q, v);
#else
    return _mm_add_ps(v, _mm_mul_ps(d, q));
#endif
}
template <>
inline __m128 splat<__m128>(float v) { return _mm_set1_ps(v); }
#endif

#if defined(CORVANE_RENDER_AVX2)
inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 min(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }
inline __m256 max(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
inline __m256 lt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline __m256 gt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline __m256 ge(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
inline __m256 both(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
inline __m256 choose(__m256 m, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, m); }
inline __m256 keep(__m256 m, __m256 v) { return _mm256_and_ps(m, v); }
inline __m256 zeroNan(__m256 v) { return _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q)); }
inline __m256 addProduct(__m256 v, __m256 d, __m256 q) { return _mm256_fmadd_ps(d, q, v); }
template <>
inline __m256 splat<__m256>(float v) { return _mm256_set1_ps(v); }
template <>
inline __m256 loadLanes<__m256>(const float* p) { return _mm256_loadu_ps(p); }
inline void storeLanes(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
#endif

}  // namespace ops

// Mix above 100 %: the applied gain in dB times the boost for a reduced gain (gain^b), the
// gain floored at -180 dB first as the linear form floors it at 1e-9.
template <class V>
V boostedDb(V db, V boost)
{
    using namespace ops;
    return choose(both(lt(db, splat<V>(0.0f)), gt(boost, splat<V>(1.0001f))), mul(max(db, splat<V>(-180.0f)), boost), db);
}

// An output sample from the delayed signal y and the wet signal w: dry, cross-faded dry and
// wet, then the output gain; NaN reads as 0.
template <class V>
V mixOut(V y, V w, V dryGain, V dryMixGain, V wetGain, V outputGain)
{
    using namespace ops;
    return zeroNan(mul(add(mul(y, dryGain), add(mul(dryMixGain, y), mul(wetGain, w))), outputGain));
}

// The stereo link's detector levels from two levels a1 and a2: each channel's own weighted
// 1 - h and the louder of the two weighted h (h the link, 0 to 1); Mid hears the first alone,
// Side the second. The louder is a1 unless a1 < a2, so NaN in a1 stays.
template <class V>
void linkedLevels(int mode, V a1, V a2, V h, V& la, V& lb)
{
    using namespace ops;
    const V rest = sub(splat<V>(1.0f), h);
    const V m = choose(lt(a1, a2), a2, a1);
    la = mode == kDetectionMid ? a1 : add(mul(a1, rest), mul(m, h));
    lb = mode == kDetectionSide ? a2 : add(mul(m, h), mul(a2, rest));
}

// The mean-square average ms + (a^2 - ms) c; NaN (inf - inf) restarts it from 0.
template <class V>
V meanSquareStep(V ms, V a, V c)
{
    using namespace ops;
    return max(addProduct(ms, sub(mul(a, a), ms), c), splat<V>(0.0f));
}

// The static law (StaticCurve::gainDb) in lanes, for a level given as its distance above
// the threshold, with the curve's constants in lanes.
template <class V>
V staticGainLanes(V over, V slope, V knee, V negKnee, V halfKnee, V kneeScale, V floorDb)
{
    using namespace ops;
    const V twice = add(over, over);
    const V soft = add(over, halfKnee);
    const V softGain = keep(gt(twice, negKnee), mul(kneeScale, mul(soft, soft)));
    const V g = zeroNan(choose(ge(twice, knee), mul(slope, over), softGain));
    return max(min(g, splat<V>(0.0f)), floorDb);
}

// The feedback levels after a sample: |wet| of each detector channel, left/right in Stereo
// mode, mid/side otherwise (gains incl. makeup); NaN reads as 0.
inline void feedbackLevels(int mode, float gA, float gB, float y1, float y2, float& p1, float& p2)
{
    if (mode == kDetectionStereo) {
        p1 = notNan(std::fabs(gA * y1));
        p2 = notNan(std::fabs(gB * y2));
    } else {
        const float m = (y1 + y2) * 0.5f;
        const float sd = (y1 - y2) * 0.5f;
        p1 = notNan(std::fabs(gA * m));
        p2 = notNan(std::fabs(gB * sd));
    }
}

// Writes src into a delay line at index w and reads the sample `lookahead` older into dst,
// as if sample by sample.
void delayLine(float* line, int length, int w, int lookahead, const float* src, float* dst, int n)
{
    if (length - lookahead >= n && length >= n) {
        // No sample read in this block is overwritten later in it: write, then read.
        const int first = std::min(n, length - w);
        copySamples(line + w, src, first);
        copySamples(line, src + first, n - first);
        if (lookahead == 0) {
            if (dst != src)
                std::memmove(dst, src, sizeof(float) * static_cast<size_t>(n));
            return;
        }
        int r = w - lookahead;
        r = r < 0 ? r + length : r;
        const int head = std::min(n, length - r);
        copySamples(dst, line + r, head);
        copySamples(dst + head, line, n - head);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float v = src[i];
        line[w] = v;
        int r = w - lookahead;
        r = r < 0 ? r + length : r;
        dst[i] = lookahead > 0 ? line[r] : v;
        w = w + 1 == length ? 0 : w + 1;
    }
}

#if defined(CORVANE_RENDER_AVX2)
// The meter rows of a control block's full groups of eight samples, carried on from the
// call's earlier blocks (or started, in its first): the operations of a pass over the whole
// call's buffers in the same lanes (QVKMidSideMeter::publishAvx2, peakAndSumOfSquaresAvx2),
// so the folded sums come out bit for bit the same.
struct RowLanes {
    __m256 peak[2];
    __m256d sum[4];  // row 0 low, row 0 high, row 1 low, row 1 high
    RowLanes(const MeterRows& r, bool first)
    {
        for (int k = 0; k < 2; ++k) {
            peak[k] = first ? _mm256_setzero_ps() : _mm256_load_ps(r.peak[k]);
            sum[2 * k] = first ? _mm256_setzero_pd() : _mm256_load_pd(r.sum[k]);
            sum[2 * k + 1] = first ? _mm256_setzero_pd() : _mm256_load_pd(r.sum[k] + 4);
        }
    }
    void store(MeterRows& r) const
    {
        for (int k = 0; k < 2; ++k) {
            _mm256_store_ps(r.peak[k], peak[k]);
            _mm256_store_pd(r.sum[k], sum[2 * k]);
            _mm256_store_pd(r.sum[k] + 4, sum[2 * k + 1]);
        }
    }
    // Row k takes eight samples v (not NaN).
    void add(int k, __m256 v)
    {
        peak[k] = _mm256_max_ps(peak[k], _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))));
        const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        sum[2 * k] = _mm256_fmadd_pd(lo, lo, sum[2 * k]);
        sum[2 * k + 1] = _mm256_fmadd_pd(hi, hi, sum[2 * k + 1]);
    }
    // Mid and side of eight samples of each channel into rows 0 and 1, NaN as silence.
    void addMidSide(__m256 l, __m256 r)
    {
        const __m256 half = _mm256_set1_ps(0.5f);
        __m256 mid = _mm256_mul_ps(_mm256_add_ps(l, r), half);
        __m256 side = _mm256_mul_ps(_mm256_sub_ps(l, r), half);
        mid = _mm256_and_ps(mid, _mm256_cmp_ps(mid, mid, _CMP_ORD_Q));
        side = _mm256_and_ps(side, _mm256_cmp_ps(side, side, _CMP_ORD_Q));
        add(0, mid);
        add(1, side);
    }
};
#endif

}  // namespace

void Kernel::Impl::CORVANE_PATH(smoothGains)(int n)
{
    // Every row settled last block and the targets stand: the rows hold this block too.
    if (gainsSettled && std::memcmp(settledTargets, gainTarget, sizeof gainTarget) == 0)
        return;
    const float c = smoothCoeff;
    bool allSettled = true;
    for (int g = 0; g < kGainCount; ++g) {
        float cur = gainCurrent[g];
        const float t = gainTarget[g];
        float* dst = scratch.gain[g];
        // A glide towards 0 (Mix 0 %, Dry off) ends here, not on a subnormal fixed point;
        // 32 samples cannot take it from 1e-30 below the normal range.
        cur = std::fabs(t - cur) < 1e-30f ? t : cur;
        if (cur + (t - cur) * c == cur) {
            // A fixed point of the recursion stays one for the whole block; the row may
            // still hold it from the last block.
            if (!gainRowSettled[g] || dst[0] != cur) {
                for (int i = 0; i < kControlBlock; ++i)
                    dst[i] = cur;
                gainRowSettled[g] = true;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                cur += (t - cur) * c;
                dst[i] = cur;
            }
            gainRowSettled[g] = false;
            allSettled = false;
        }
        gainCurrent[g] = cur;
    }
    gainsSettled = allSettled;
    if (allSettled)
        std::memcpy(settledTargets, gainTarget, sizeof gainTarget);
}

void Kernel::Impl::CORVANE_PATH(delayBlock)(int channels, int n)
{
    // Without lookahead the delayed signal is the input itself; the lines still record it.
    for (int c = 0; c < channels; ++c) {
        float* y = lookahead > 0 ? scratch.y[c] : scratch.x[c];
        delayLine(delay[c].data(), delayLength, writeIndex, lookahead, scratch.x[c], y, n);
        scratch.delayed[c] = y;
    }
    const int w = writeIndex + n;  // no division in the common case
    writeIndex = w < delayLength ? w : w % delayLength;
}

// [SECTION] detectors, portable

// Non-feedback modes: the detector input does not depend on the output, so the level
// average, the dB conversion with the static curve and the ballistics run as three passes.
void Kernel::Impl::CORVANE_PATH(runDetector)(KestleCompressorDetector& det, const KestleCompressorControls& c,
                               const float* input, float* gainDbOut, int n)
{
    float* level = scratch.work[0];
    float* targetDb = scratch.work[1];
    const float lc = c.levelCoef;
    float ms = det.meanSquare;
    if (c.detectorMode == kDetectRms) {
        for (int i = 0; i < n; ++i) {
            ms = meanSquareStep(ms, notNan(std::fabs(input[i])), lc);
            level[i] = ms;
        }
        for (int i = 0; i < n; ++i)
            level[i] = std::sqrt(level[i]);
    } else {
        for (int i = 0; i < n; ++i) {
            const float a = notNan(std::fabs(input[i]));
            ms = meanSquareStep(ms, a, lc);
            level[i] = a;
        }
    }
    det.meanSquare = ms;

    const StaticCurve curve = curveOf(c);
    for (int i = 0; i < n; ++i) {
        const float v = level[i] > 1e-9f ? level[i] : 1e-9f;
        targetDb[i] = curve.gainDb(dsp::gainToDb(v));
    }

    KestleCompressorDetector local = det;
    for (int i = 0; i < n; ++i)
        gainDbOut[i] = local.step(targetDb[i], c);
    det = local;
}

// Feedback modes: each detector hears its own previous output, so everything from the
// level to the applied gain runs per sample. Fills scratch.applied; returns the lowest
// unboosted gain in dB.
float Kernel::Impl::CORVANE_PATH(runFeedbackDetectors)(int channels, int mode, int n)
{
    Scratch& s = scratch;
    const bool activeA = mode != kDetectionSide;
    const bool activeB = channels == 2 && mode != kDetectionMid;
    const float h = stereoLink;
    const StaticCurve curveA = detectorSetup.curveA;
    const StaticCurve curveB = detectorSetup.curveB;
    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    const float* y1 = s.delayed[0];
    const float* y2 = channels == 2 ? s.delayed[1] : s.delayed[0];
    KestleCompressorDetector detA = detectorA;
    KestleCompressorDetector detB = detectorB;
    float p1 = feedback[0];
    float p2 = feedback[1];
    float minDb = 0.0f;
    for (int i = 0; i < n; ++i) {
        float fa = 0.0f;
        float fb = 0.0f;
        linkedLevels(mode, p1, p2, h, fa, fb);
        float eA = 0.0f;
        float eB = 0.0f;
        if (activeA) {
            detA.meanSquare = meanSquareStep(
                detA.meanSquare, notNan(std::fabs(s.level[0][i])), controlsA.levelCoef);
            const float lev = notNan(std::fabs(fa));
            const float w = detA.step(curveA.gainDb(dsp::gainToDb(lev > 1e-9f ? lev : 1e-9f)), controlsA);
            eA = mode == kDetectionSideBiased ? w * 0.5f : w;
        }
        if (activeB) {
            detB.meanSquare = meanSquareStep(
                detB.meanSquare, notNan(std::fabs(s.level[1][i])), controlsB.levelCoef);
            const float lev = notNan(std::fabs(fb));
            const float w = detB.step(curveB.gainDb(dsp::gainToDb(lev > 1e-9f ? lev : 1e-9f)), controlsB);
            eB = mode == kDetectionMidBiased ? w * 0.5f : w;
        } else if (channels == 1) {
            eB = eA;
        }
        minDb = std::min(minDb, std::min(eA, eB));
        const float gA = dsp::dbToGain(boostedDb(eA, boost[i])) * makeup[i];
        const float gB = dsp::dbToGain(boostedDb(eB, boost[i])) * makeup[i];
        s.applied[0][i] = gA;
        s.applied[1][i] = gB;
        feedbackLevels(mode, gA, gB, y1[i], y2[i], p1, p2);
    }
    detectorA = detA;
    detectorB = detB;
    return minDb;
}

// Scalar form of the detector stage: the reference for the SSE2 form and the path on
// targets without it. Fills scratch.applied; returns the lowest unboosted gain in dB.
float Kernel::Impl::CORVANE_PATH(runDetectorsScalar)(int channels, int mode, int n)
{
    Scratch& s = scratch;
    const float* levelA = s.level[0];
    const float* levelB = s.level[1];
    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    float minDb = 0.0f;
    if (controlsA.detectorMode == kDetectFeedback) {
        minDb = CORVANE_PATH(runFeedbackDetectors)(channels, mode, n);
    } else {
        const bool activeA = mode != kDetectionSide;
        const bool activeB = channels == 2 && mode != kDetectionMid;
        float* eA = s.gainDb[0];
        float* eB = s.gainDb[1];
        if (activeA) {
            CORVANE_PATH(runDetector)(detectorA, controlsA, levelA, eA, n);
            if (mode == kDetectionSideBiased) {
                for (int i = 0; i < n; ++i)
                    eA[i] *= 0.5f;  // square root of the linear gain
            }
        } else {
            std::fill(eA, eA + n, 0.0f);
        }
        if (activeB) {
            CORVANE_PATH(runDetector)(detectorB, controlsB, levelB, eB, n);
            if (mode == kDetectionMidBiased) {
                for (int i = 0; i < n; ++i)
                    eB[i] *= 0.5f;
            }
        } else if (channels == 1) {
            std::memcpy(eB, eA, sizeof(float) * static_cast<size_t>(n));
        } else {
            std::fill(eB, eB + n, 0.0f);
        }
        for (int i = 0; i < n; ++i)
            minDb = std::min(minDb, std::min(eA[i], eB[i]));
        for (int i = 0; i < n; ++i) {
            s.applied[0][i] = dsp::dbToGain(boostedDb(eA[i], boost[i])) * makeup[i];
            s.applied[1][i] = dsp::dbToGain(boostedDb(eB[i], boost[i])) * makeup[i];
        }
    }
    return minDb;
}

// [SECTION] detectors, SSE2

#if defined(__SSE2__)

namespace {

using namespace dsp::simd;

// Blends in the AVX2 copy (ops::choose); hides dsp::simd::select.
inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return ops::choose(mask, a, b);
}

using ops::addProduct;

#if defined(CORVANE_RENDER_AVX2)
// Eight-lane forms of dsp::simd::log2 / exp2 (the same series, multiply-adds fused), so
// that the A and B rows of a four-sample group share one pass.
inline __m256 select8(__m256 mask, __m256 a, __m256 b)
{
    return ops::choose(mask, a, b);
}

inline __m256 log2x8(__m256 x)
{
    const __m256i bits = _mm256_castps_si256(x);
    __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    __m256 m = _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)),
                                                   _mm256_set1_epi32(0x3F800000)));
    const __m256 high = _mm256_cmp_ps(m, _mm256_set1_ps(1.41421356f), _CMP_GT_OQ);
    m = select8(high, _mm256_mul_ps(m, _mm256_set1_ps(0.5f)), m);
    e = _mm256_sub_epi32(e, _mm256_castps_si256(high));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 s = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
    const __m256 s2 = _mm256_mul_ps(s, s);
    __m256 p = _mm256_fmadd_ps(s2, _mm256_set1_ps(0.412198583f), _mm256_set1_ps(0.577078016f));
    p = _mm256_fmadd_ps(s2, p, _mm256_set1_ps(0.961796694f));
    p = _mm256_fmadd_ps(s2, p, _mm256_set1_ps(2.88539008f));
    const __m256 r = _mm256_fmadd_ps(s, p, _mm256_cvtepi32_ps(e));
    const __m256 special = _mm256_castsi256_ps(_mm256_cmpgt_epi32(bits, _mm256_set1_epi32(0x7F7FFFFF)));
    return select8(special, x, r);
}

inline __m256 exp2x8(__m256 x)
{
    x = _mm256_max_ps(x, _mm256_set1_ps(-126.0f));
    x = _mm256_min_ps(x, _mm256_set1_ps(127.0f));
    const __m256 r = _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 f = _mm256_sub_ps(x, r);
    const __m256i n = _mm256_cvttps_epi32(r);
    __m256 p = _mm256_fmadd_ps(f, _mm256_set1_ps(0.000154035304f), _mm256_set1_ps(0.00133335581f));
    p = _mm256_fmadd_ps(f, p, _mm256_set1_ps(0.00961812911f));
    p = _mm256_fmadd_ps(f, p, _mm256_set1_ps(0.0555041087f));
    p = _mm256_fmadd_ps(f, p, _mm256_set1_ps(0.240226507f));
    p = _mm256_fmadd_ps(f, p, _mm256_set1_ps(0.693147181f));
    p = _mm256_fmadd_ps(f, p, _mm256_set1_ps(1.0f));
    const __m256 scale = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(p, scale);
}

inline __m256 halves(__m128 lo, __m128 hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

inline __m256 halves(float lo, float hi)
{
    return halves(_mm_set1_ps(lo), _mm_set1_ps(hi));
}

// Four [A, B] pairs (lanes 0 and 1 of each) as the rows [A0..A3 | B0..B3].
inline __m256 rowsOfPairs(const __m128 (&p)[4])
{
    const __m128 p01 = _mm_unpacklo_ps(p[0], p[1]);  // A0 A1 B0 B1
    const __m128 p23 = _mm_unpacklo_ps(p[2], p[3]);  // A2 A3 B2 B3
    return halves(_mm_movelh_ps(p01, p23), _mm_movehl_ps(p23, p01));
}

// The mean-square average ms' = ms + (a^2 - ms) c, four samples per step as a prefix sum
// in double precision: ms_k = d^(k+1) ms + sum_j d^(k-j) c a_j^2 with d = 1 - c, exact in
// double, so the effective coefficient stays c. The recursion then carries one product per
// four samples instead of one per sample. All terms are non-negative, so the floor at 0
// never applies; non-finite averages and squares that overflow a float take the per-sample
// path (checked by the caller).
struct MeanSquareScan {
    __m256d c, shift1, shift2, powers, ms;
    // rows: c, (0, d, d, d), (0, 0, d^2, d^2), (d, d^2, d^3, d^4) with d = 1 - c, in double
    // (DetectorSetup::scan).
    MeanSquareScan(const double (&rows)[4][4], float state)
        : c(_mm256_load_pd(rows[0])), shift1(_mm256_load_pd(rows[1])), shift2(_mm256_load_pd(rows[2])),
          powers(_mm256_load_pd(rows[3])), ms(_mm256_set1_pd(state))
    {
    }
    // The averages after each of four samples a (non-negative, not NaN).
    __m256d next(__m128 a)
    {
        const __m256d ad = _mm256_cvtps_pd(a);
        __m256d s = _mm256_mul_pd(_mm256_mul_pd(ad, ad), c);
        s = _mm256_fmadd_pd(_mm256_permute4x64_pd(s, _MM_SHUFFLE(2, 1, 0, 0)), shift1, s);
        s = _mm256_fmadd_pd(_mm256_permute4x64_pd(s, _MM_SHUFFLE(1, 0, 0, 0)), shift2, s);
        const __m256d v = _mm256_fmadd_pd(ms, powers, s);
        ms = _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 3, 3));
        return v;
    }
};

// Largest |x| that squares to a finite float.
inline constexpr float kMaxSquarable = 1.8446743e19f;

#endif

// A constant that the next operation must take from a register. On the recursions a folded
// memory operand costs a load after the other operand arrives; a separate load of a spilled
// constant runs ahead instead. (Volatile, so it is not hoisted out of the loop again.)
inline __m128 inRegister(__m128 v)
{
#if defined(__GNUC__)
    asm volatile("" : "+x"(v));
#endif
    return v;
}

inline __m128 pair(float a, float b)
{
    return _mm_setr_ps(a, b, 0.0f, 0.0f);
}

inline __m128i selectInt(__m128 mask, __m128i a, __m128i b)
{
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

inline float lane(__m128 v, int i)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

inline int32_t laneInt(__m128i v, int i)
{
    alignas(16) int32_t f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), v);
    return f[i];
}

// The gain computers A and B as lanes 0 and 1: KestleCompressorDetector::step, and the
// static law in the forms that sit on the feedback recursions (the target entering late,
// through one multiply-add); the reference tests hold them to StaticCurve::gainDb.
struct DetectorLanes {
    __m128 thr, slope, knee, floor, kneeScale;
    __m128 attack, release, fast, slow, autoMask;
    __m128 attackKeep, releaseKeep;  // 1 - coefficient
    __m128i holdSamples;
    __m128 w, ms;
    __m128i holdLeft, age;

    // The constants come from the setup the controls keep (the same lanes built once).
    DetectorLanes(const DetectorSetup& s, const KestleCompressorDetector& da, const KestleCompressorDetector& db)
        : thr(_mm_load_ps(s.thr)), slope(_mm_load_ps(s.slope)), knee(_mm_load_ps(s.knee)),
          floor(_mm_load_ps(s.floor)), kneeScale(_mm_load_ps(s.kneeScale)), attack(_mm_load_ps(s.attack)),
          release(_mm_load_ps(s.release)), fast(_mm_load_ps(s.fast)), slow(_mm_load_ps(s.slow)),
          autoMask(_mm_load_ps(reinterpret_cast<const float*>(s.autoMask))), attackKeep(_mm_load_ps(s.attackKeep)),
          releaseKeep(_mm_load_ps(s.releaseKeep)),
          holdSamples(_mm_load_si128(reinterpret_cast<const __m128i*>(s.holdSamples)))
    {
        w = pair(da.gainDb, db.gainDb);
        ms = pair(da.meanSquare, db.meanSquare);
        holdLeft = _mm_setr_epi32(da.holdLeft, db.holdLeft, 0, 0);
        age = _mm_setr_epi32(da.reductionAge, db.reductionAge, 0, 0);
        nextRelease = releaseFor(age);
    }

    void store(int i, KestleCompressorDetector& d) const
    {
        d.gainDb = lane(w, i);
        d.meanSquare = lane(ms, i);
        d.holdLeft = laneInt(holdLeft, i);
        d.reductionAge = laneInt(age, i);
    }

    __m128 target(__m128 levelDb) const { return targetOver(_mm_sub_ps(levelDb, thr)); }

    // The curve without a knee: the slope times the distance above the threshold. The
    // minimum with 0 turns a 0 slope times an infinite level (NaN) into 0.
    __m128 targetHard(__m128 over) const
    {
        const __m128 zero = _mm_setzero_ps();
        return _mm_max_ps(_mm_min_ps(_mm_mul_ps(slope, _mm_max_ps(over, zero)), zero), floor);
    }

    // The curve for a level given as its distance above the threshold.
    __m128 targetOver(__m128 over) const
    {
        // In the feedback loops this sits on the recursion: over >= knee / 2 stands for
        // 2 over >= knee (both exact), and the minimum with 0 also turns NaN into 0.
        const __m128 zero = _mm_setzero_ps();
        const __m128 halfKnee = _mm_mul_ps(knee, _mm_set1_ps(0.5f));
        const __m128 soft = _mm_add_ps(over, halfKnee);
#if defined(CORVANE_RENDER_AVX2)
        const __m128 softGain = _mm_mul_ps(soft, _mm_fmadd_ps(kneeScale, over, _mm_mul_ps(kneeScale, halfKnee)));
#else
        const __m128 softGain = _mm_mul_ps(kneeScale, _mm_mul_ps(soft, soft));
#endif
        __m128 g = _mm_and_ps(_mm_cmpge_ps(over, halfKnee), _mm_mul_ps(slope, over));
        const __m128 negHalfKnee = _mm_sub_ps(zero, halfKnee);
        const __m128 inKnee = _mm_and_ps(_mm_cmpgt_ps(knee, zero),
                                         _mm_and_ps(_mm_cmpgt_ps(over, negHalfKnee), _mm_cmplt_ps(over, halfKnee)));
        g = select(inKnee, softGain, g);
        g = _mm_min_ps(g, zero);
        return _mm_max_ps(g, floor);
    }

    // The program-dependent release coefficient for an age (the fixed one in lanes without
    // it).
    __m128 releaseFor(__m128i a) const
    {
        // age / 19200 as a product with the reciprocal: within an ulp of the quotient.
        __m128 ratio = _mm_mul_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(1.0f / static_cast<float>(kReleaseAgeSlow)));
        ratio = _mm_min_ps(ratio, _mm_set1_ps(1.0f));
        return select(autoMask, _mm_add_ps(fast, _mm_mul_ps(_mm_sub_ps(slow, fast), ratio)), release);
    }

    // The release coefficient of the next step (AutoRelease only): kept one step ahead, so
    // that the age, which follows the new gain, reaches the gain only through a select.
    __m128 nextRelease;

    // AutoRelease false: the release coefficient is fixed. Hold false: no hold is set and
    // none is running, so none can start in this block (an attack loads the hold counter
    // with 0). LateTarget: the target arrives last (the feedback loops), so everything that
    // depends only on w is formed first and the target enters through one multiply-add.
    //
    // DeferFlush (no hold): the recursion carries w before the flush of tiny reductions to 0
    // and the caller puts the flushed value back every few steps; the two differ by less
    // than 1e-12 dB (a decision between them at a target that close is a tie either way),
    // and the few steps cannot reach the denormals. With a fixed release the caller may also
    // keep the age, from the attack and reset masks the step leaves behind.
    __m128 attackMask, resetMask;
    // LateTarget: the products of w, formed at the top of the iteration by prepareLate()
    // so that they are issued while the target is still being computed.
    __m128 lateAttack, lateRelease;
    template <bool AutoRelease>
    void prepareLate()
    {
        const __m128 rel = AutoRelease ? nextRelease : release;
#if defined(CORVANE_RENDER_AVX2)
        lateAttack = _mm_fnmadd_ps(w, inRegister(attack), w);
        lateRelease = _mm_fnmadd_ps(w, inRegister(rel), w);
#else
        lateAttack = _mm_sub_ps(w, _mm_mul_ps(w, inRegister(attack)));
        lateRelease = _mm_sub_ps(w, _mm_mul_ps(w, inRegister(rel)));
#endif
    }

    // CallerAge (with DeferFlush): the caller keeps the age from the masks; otherwise the
    // step does, deciding on the w it carries.
    template <bool AutoRelease, bool Hold = true, bool LateTarget = false, bool DeferFlush = false,
              bool CallerAge = DeferFlush>
    __m128 step(__m128 t)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 isAttack = _mm_cmpgt_ps(w, t);
        const __m128 isHold = Hold ? _mm_andnot_ps(isAttack, _mm_castsi128_ps(_mm_cmpgt_epi32(holdLeft, _mm_setzero_si128())))
                                   : zero;
        const __m128 rel = AutoRelease ? nextRelease : release;
        // w + (t - w) q as w (1 - q) + t q. The coefficients of the one-pole law have an
        // exact 1 - q in float; for the others w - w q stands for w (1 - q).
        __m128 attacked, released;
        if constexpr (LateTarget) {
            attacked = addProduct(lateAttack, t, inRegister(attack));
            released = addProduct(lateRelease, t, inRegister(rel));
        } else {
            attacked = addProduct(_mm_mul_ps(t, attack), w, inRegister(attackKeep));
            released = AutoRelease ? addProduct(w, _mm_sub_ps(t, w), inRegister(rel))
                                   : addProduct(_mm_mul_ps(t, release), w, inRegister(releaseKeep));
        }
        if constexpr (Hold)
            released = select(isHold, w, released);  // hold keeps w exactly
        const __m128 stepped = select(isAttack, attacked, released);

        const __m128 reset = _mm_cmpgt_ps(stepped, inRegister(_mm_set1_ps(-0.05f)));
        if constexpr (CallerAge) {
            attackMask = isAttack;
            resetMask = reset;
        } else {
            const __m128i notCapped = _mm_cmpgt_epi32(_mm_set1_epi32(kReductionAgeCap), age);
            const __m128i aged = _mm_sub_epi32(age, notCapped);
            const __m128 counting = _mm_or_ps(isAttack, isHold);
            if constexpr (AutoRelease) {
                // The candidates for the next coefficient: aged, restarted (age 0), or as is.
                const __m128 restarted = select(autoMask, fast, release);
                nextRelease = select(counting, releaseFor(aged), select(reset, restarted, nextRelease));
            }
            age = selectInt(counting, aged, _mm_andnot_si128(_mm_castps_si128(reset), age));
        }
        if constexpr (Hold) {
            const __m128i held = _mm_add_epi32(holdLeft, _mm_castps_si128(isHold));  // -1 while holding
            holdLeft = selectInt(isAttack, holdSamples, held);
        }
        // Above -1e-12 (a boost, a tiny reduction) or NaN: 0. The two clamp ranges do not
        // overlap, so one compare serves both; only the sign of a zero can differ. Each step
        // is a convex combination of w and a target that never lies below -range >= -60 dB,
        // so the floor at -240 cannot apply.
        static_assert(!DeferFlush || !Hold, "the flush decides the hold");
        static_assert(!CallerAge || (DeferFlush && !AutoRelease), "the age sets the program-dependent release");
        if constexpr (CallerAge) {
            // The caller flushes once per group: a gain within 1e-12 dB of 0 is 1 in float.
            w = stepped;
            return stepped;
        }
        const __m128 flushed = flush(stepped);
        w = DeferFlush ? stepped : flushed;
        return flushed;
    }

    static __m128 flush(__m128 v) { return _mm_andnot_ps(_mm_cmpnle_ps(v, inRegister(_mm_set1_ps(-1e-12f))), v); }
};

}  // namespace

// The detector filters for two channels in the lanes of one register, the high-pass and
// the low-pass sections in one pass; the same arithmetic as runBiquad up to rounding in
// double precision, far below a float detector sample.
void Kernel::Impl::CORVANE_PATH(runDetectorFiltersSse)(const float* x1, const float* x2, float* d1, float* d2,
                                                       int n)
{
    // The output is substituted into the state updates and the second state into the first:
    // z1' = c1 x + c2 x_prev - a2 z1_prev - a1 z1 with c1 = b1 - a1 b0, c2 = b2 - a2 b0, so
    // the recursion carries one product and one sum per sample (z1_prev and both inputs are
    // there a sample early) instead of a chain through the second state. The states below
    // 1e-30 are flushed once per block: inside one, they cannot reach the double subnormals,
    // and their share of a detector sample is far below its float rounding.
    struct Lanes {
        __m128d b0, c1, c2, a1, a2, z1, z1Prev, carry;  // carry: c2 x_prev, then z2 = carry - a2 z1Prev
        explicit Lanes(const Biquad (&q)[2])
            : b0(_mm_setr_pd(q[0].b0, q[1].b0)),
              c1(_mm_setr_pd(q[0].b1 - q[0].a1 * q[0].b0, q[1].b1 - q[1].a1 * q[1].b0)),
              c2(_mm_setr_pd(q[0].b2 - q[0].a2 * q[0].b0, q[1].b2 - q[1].a2 * q[1].b0)),
              a1(_mm_setr_pd(q[0].a1, q[1].a1)), a2(_mm_setr_pd(q[0].a2, q[1].a2)),
              z1(_mm_setr_pd(q[0].z1, q[1].z1)), z1Prev(_mm_setzero_pd()),
              carry(_mm_setr_pd(q[0].z2, q[1].z2))
        {
        }
        __m128d run(__m128d x)
        {
            // An infinite sample leaves NaN in both states, as in runBiquad; the substituted
            // form alone would carry it on as infinity. x + (x - x) is x for every finite x.
            const __m128d u = _mm_add_pd(x, _mm_sub_pd(x, x));
            const __m128d t = _mm_add_pd(_mm_mul_pd(c1, u), carry);
#if defined(CORVANE_RENDER_AVX2)
            const __m128d y = _mm_fmadd_pd(b0, x, z1);
            const __m128d next = _mm_fnmadd_pd(a1, z1, _mm_fnmadd_pd(a2, z1Prev, t));
#else
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
            const __m128d next = _mm_sub_pd(_mm_sub_pd(t, _mm_mul_pd(a2, z1Prev)), _mm_mul_pd(a1, z1));
#endif
            carry = _mm_mul_pd(c2, u);
            z1Prev = z1;
            z1 = next;
            return y;
        }
        void store(Biquad (&q)[2]) const
        {
            alignas(16) double v[4];
            _mm_store_pd(v, z1);
            _mm_store_pd(v + 2, _mm_sub_pd(carry, _mm_mul_pd(a2, z1Prev)));
            for (int c = 0; c < 2; ++c) {
                // An infinite input would leave NaN in the states for good.
                const bool finite = std::isfinite(v[c]) && std::isfinite(v[2 + c]);
                q[c].z1 = finite && std::fabs(v[c]) >= 1e-30 ? v[c] : 0.0;
                q[c].z2 = finite && std::fabs(v[2 + c]) >= 1e-30 ? v[2 + c] : 0.0;
            }
        }
    };
    Lanes hp(highPass), lp(lowPass);
    // Eight samples of both channels through one section, from rows s into rows d (which may
    // be the same): whole-vector loads and stores, so that no later load waits on single-lane
    // stores it cannot forward from.
    auto group = [](Lanes& q, const float* s1, const float* s2, float* o1, float* o2, int g) {
        __m128 out[2][2];
        for (int h = 0; h < 2; ++h) {
            const __m128 a = _mm_load_ps(s1 + g + 4 * h), b = _mm_load_ps(s2 + g + 4 * h);
            const __m128 lo = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
            const __m128 hi = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
            const __m128 y0 = _mm_cvtpd_ps(q.run(_mm_cvtps_pd(lo)));
            const __m128 y1 = _mm_cvtpd_ps(q.run(_mm_cvtps_pd(_mm_movehl_ps(lo, lo))));
            const __m128 y2 = _mm_cvtpd_ps(q.run(_mm_cvtps_pd(hi)));
            const __m128 y3 = _mm_cvtpd_ps(q.run(_mm_cvtps_pd(_mm_movehl_ps(hi, hi))));
            const __m128 p01 = _mm_movelh_ps(y0, y1);  // a0 b0 a1 b1
            const __m128 p23 = _mm_movelh_ps(y2, y3);
            out[0][h] = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
            out[1][h] = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        }
#if defined(CORVANE_RENDER_AVX2)
        _mm256_store_ps(o1 + g, _mm256_set_m128(out[0][1], out[0][0]));
        _mm256_store_ps(o2 + g, _mm256_set_m128(out[1][1], out[1][0]));
#else
        _mm_store_ps(o1 + g, out[0][0]);
        _mm_store_ps(o1 + g + 4, out[0][1]);
        _mm_store_ps(o2 + g, out[1][0]);
        _mm_store_ps(o2 + g + 4, out[1][1]);
#endif
    };
    const int full = n & ~7;
    if (highPassOn && lowPassOn) {
        // The low-pass runs a group behind the high-pass, so that a sample's way from one
        // recursion into the other stays off both recursions' paths.
        if (full > 0)
            group(hp, x1, x2, d1, d2, 0);
        for (int g = 8; g < full; g += 8) {
            group(hp, x1, x2, d1, d2, g);
            group(lp, d1, d2, d1, d2, g - 8);
        }
        if (full > 0)
            group(lp, d1, d2, d1, d2, full - 8);
    } else {
        // A copy, not a reference to one of the two: the states stay in registers.
        Lanes q = highPassOn ? hp : lp;
        for (int g = 0; g < full; g += 8)
            group(q, x1, x2, d1, d2, g);
        (highPassOn ? hp : lp) = q;
    }
    for (int i = full; i < n; ++i) {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(x1 + i), _mm_load_ss(x2 + i)));
        if (highPassOn)
            x = hp.run(x);
        if (highPassOn && lowPassOn)
            x = _mm_cvtps_pd(_mm_cvtpd_ps(x));  // the detector signal is a float between sections
        if (lowPassOn)
            x = lp.run(x);
        const __m128 y = _mm_cvtpd_ps(x);
        _mm_store_ss(d1 + i, y);
        _mm_store_ss(d2 + i, _mm_shuffle_ps(y, y, 1));
    }
    if (highPassOn)
        hp.store(highPass);
    if (lowPassOn)
        lp.store(lowPass);
}

// Non-feedback modes: the two mean-square recursions side by side in one register, the dB
// conversion and static curve four samples at a time, the two ballistics recursions side
// by side, then the applied gains four at a time. Splitting keeps each recursion's loop
// short; one fused pass is far longer per sample than the out-of-order window can hide.
// Returns the lowest unboosted gain in dB.
float Kernel::Impl::CORVANE_PATH(runLevelDetectorsSse)(int channels, int mode, int n)
{
    Scratch& s = scratch;
    const bool activeA = mode != kDetectionSide;
    const bool activeB = channels == 2 && mode != kDetectionMid;
    DetectorLanes lanes(detectorSetup, detectorA, detectorB);
    const bool rms = controlsA.detectorMode == kDetectRms;
    const __m128 levelCoef = _mm_load_ps(detectorSetup.levelCoef);
    const __m128 zero = _mm_setzero_ps();
    const float* levelA = s.level[0];
    const float* levelB = s.level[1];

    // The recursions advance four samples at a time and each group's vector work follows
    // right behind, so it runs in the shadow of the next group's recursion. Vectors cover
    // the 32-sample scratch rows; lanes past n are never used.
    struct Curve {
        __m128 thr, slope, knee, negKnee, halfKnee, kneeScale, floorDb, minLevel, toDb;
        Curve(const StaticCurve& c, bool rms)
            : thr(_mm_set1_ps(c.thresholdDb)), slope(_mm_set1_ps(c.slope)), knee(_mm_set1_ps(c.kneeDb)),
              negKnee(_mm_set1_ps(-c.kneeDb)), halfKnee(_mm_set1_ps(c.kneeDb * 0.5f)),
              kneeScale(_mm_set1_ps(c.kneeScale)), floorDb(_mm_set1_ps(c.floorDb)),
              // RMS: 20 log10(max(1e-9, sqrt(ms))) as 10 log10(max(1e-18, ms)).
              minLevel(_mm_set1_ps(rms ? 1e-18f : 1e-9f)), toDb(_mm_set1_ps(rms ? 3.01029996f : 6.02059991f))
        {
        }
        __m128 apply(__m128 value) const
        {
            const __m128 over = _mm_sub_ps(_mm_mul_ps(log2(_mm_max_ps(value, minLevel)), toDb), thr);
            return staticGainLanes(over, slope, knee, negKnee, halfKnee, kneeScale, floorDb);
        }
    };
#if defined(CORVANE_RENDER_AVX2)
    // Three passes. The targets: both averages by prefix sums (per sample where the block
    // holds values a float cannot square), both curves in one eight-lane pass, stored as
    // [A, B] pairs. The ballistics: both recursions in the lanes of one register. The
    // applied gains, eight lanes at a time.
    float* pairs = s.pairs;  // targets in, gains in dB out
    {
        const DetectorSetup& setup = detectorSetup;
        const __m256 thr = _mm256_load_ps(setup.thr8), slope = _mm256_load_ps(setup.slope8);
        const __m256 knee = _mm256_load_ps(setup.knee8), negKnee = _mm256_load_ps(setup.negKnee8);
        const __m256 halfKnee = _mm256_load_ps(setup.halfKnee8);
        const __m256 kneeScale = _mm256_load_ps(setup.kneeScale8), floorDb = _mm256_load_ps(setup.floor8);
        // RMS: 20 log10(max(1e-9, sqrt(ms))) as 10 log10(max(1e-18, ms)).
        const __m256 minLevel = _mm256_set1_ps(rms ? 1e-18f : 1e-9f);
        const __m256 toDb = _mm256_set1_ps(rms ? 3.01029996f : 6.02059991f);
        const __m256 zero8 = _mm256_setzero_ps();
        const __m256i interleave = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        // The curves of one four-sample group ([A0..A3 | B0..B3]), stored as pairs.
        auto curve = [&](__m256 value) {
            const __m256 over = _mm256_fmsub_ps(log2x8(_mm256_max_ps(value, minLevel)), toDb, thr);
            return staticGainLanes(over, slope, knee, negKnee, halfKnee, kneeScale, floorDb);
        };
        auto curves = [&](int g, __m256 value) {
            _mm256_store_ps(pairs + 2 * g, _mm256_permutevar8x32_ps(curve(value), interleave));
        };
        const bool scan = levelsSquarable && std::isfinite(lanes.ms[0]) && std::isfinite(lanes.ms[1]);
        // Both gain computers alike (the same controls, the same state, the same levels, as
        // full link gives them in Stereo and in the biased modes): one average and one curve
        // serve both, eight samples at a time.
        bool alike = scan && channels == 2 && activeA && activeB
            && setup.alike && detectorA.gainDb == detectorB.gainDb
            && detectorA.meanSquare == detectorB.meanSquare && detectorA.holdLeft == detectorB.holdLeft
            && detectorA.reductionAge == detectorB.reductionAge;
        for (int g = 0; alike && g < n; g += 8) {
            const __m256 same = _mm256_cmp_ps(_mm256_load_ps(levelA + g), _mm256_load_ps(levelB + g), _CMP_EQ_OQ);
            const int used = (1 << std::min(8, n - g)) - 1;
            alike = (_mm256_movemask_ps(same) & used) == used;
        }
        if (alike) {
            MeanSquareScan scanA(setup.scan[0], lanes.ms[0]);
            const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
            const __m256d floor = _mm256_set1_pd(1e-18);
            const __m256i lowPairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
            const __m256i highPairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
            alignas(32) double last[8];  // the eight samples holding sample n - 1
            for (int g = 0; g < n; g += 8) {
                const __m256 a = _mm256_max_ps(_mm256_and_ps(_mm256_load_ps(levelA + g), absMask), zero8);
                const __m256d lo = scanA.next(_mm256_castps256_ps128(a));
                const __m256d hi = scanA.next(_mm256_extractf128_ps(a, 1));
                _mm256_store_pd(last, lo);
                _mm256_store_pd(last + 4, hi);
                const __m256 c = curve(rms ? halves(_mm256_cvtpd_ps(_mm256_max_pd(lo, floor)), _mm256_cvtpd_ps(_mm256_max_pd(hi, floor)))
                                           : a);
                _mm256_store_ps(pairs + 2 * g, _mm256_permutevar8x32_ps(c, lowPairs));
                _mm256_store_ps(pairs + 2 * g + 8, _mm256_permutevar8x32_ps(c, highPairs));
            }
            const float ms = last[(n - 1) & 7] < 1e-30 ? 0.0f : static_cast<float>(last[(n - 1) & 7]);
            lanes.ms = pair(ms, ms);
        } else if (scan) {
            MeanSquareScan scanA(setup.scan[0], lanes.ms[0]), scanB(setup.scan[1], lanes.ms[1]);
            const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
            const __m256d floor = _mm256_set1_pd(1e-18);
            alignas(32) double lastA[4], lastB[4];  // the group holding sample n - 1
            // The averages first, then the curves: the curve of one group then no longer
            // waits on the recursion, so the groups' curves overlap.
            float* values = s.work[0];  // [A0..A3 | B0..B3] per group, both rows
            for (int g = 0; g < n; g += 4) {
                __m256 a = halves(_mm_load_ps(levelA + g), _mm_load_ps(levelB + g));
                a = _mm256_max_ps(_mm256_and_ps(a, absMask), zero8);  // NaN reads as 0
                const __m256d msA = scanA.next(_mm256_castps256_ps128(a));
                const __m256d msB = scanB.next(_mm256_extractf128_ps(a, 1));
                _mm256_store_pd(lastA, msA);
                _mm256_store_pd(lastB, msB);
                // Floored in double before narrowing, so no average reaches the float
                // denormals; the curve floors at the same level.
                _mm256_store_ps(values + 2 * g, rms ? halves(_mm256_cvtpd_ps(_mm256_max_pd(msA, floor)),
                                                             _mm256_cvtpd_ps(_mm256_max_pd(msB, floor)))
                                                    : a);
            }
            for (int g = 0; g < n; g += 4)
                curves(g, _mm256_load_ps(values + 2 * g));
            // Averages far below the curve's floor read as 0, which keeps the state out of
            // the float denormals.
            const auto narrow = [](double v) { return v < 1e-30 ? 0.0f : static_cast<float>(v); };
            lanes.ms = pair(narrow(lastA[(n - 1) & 3]), narrow(lastB[(n - 1) & 3]));
        } else {
            for (int g = 0; g < n; g += 4) {
                __m128 v[4];
                for (int k = 0; k < 4; ++k) {
                    const int i = g + k;
                    if (i < n) {
                        const __m128 a = absNotNan(_mm_unpacklo_ps(_mm_load_ss(levelA + i), _mm_load_ss(levelB + i)));
                        lanes.ms = meanSquareStep(lanes.ms, a, levelCoef);
                        v[k] = rms ? lanes.ms : a;
                    } else {
                        v[k] = zero;
                    }
                }
                curves(g, rowsOfPairs(v));
            }
        }
    }

    // The ballistics, with each group's applied gains computed right behind it, in the
    // shadow of the next group's recursion.
    const __m256 zero8 = _mm256_setzero_ps();
    const __m256 root = halves(!activeA ? 0.0f : (mode == kDetectionSideBiased ? 0.5f : 1.0f),
                               !activeB ? 0.0f : (mode == kDetectionMidBiased ? 0.5f : 1.0f));
    const bool unitRoots = channels == 2 && mode == kDetectionStereo;  // both active, no roots
    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    const bool boosting = !(gainRowSettled[kGainBoost] && boost[0] <= 1.0001f);
    const __m256 toExp = _mm256_set1_ps(0.166096405f);
    __m256 minDb8 = zero8;
    auto pass = [&](auto autoRelease, auto hold) {
        constexpr bool kAuto = decltype(autoRelease)::value, kHold = decltype(hold)::value;
        // Without hold the flush is deferred to the end of each group; with a fixed release
        // the age is kept from the masks too.
        constexpr bool kDefer = !kHold;
        constexpr bool kCallerAge = kDefer && !kAuto;
        // Deferred: per lane, one bit per sample of the full groups for attacks and restarts.
        uint32_t attacks[2] = {0, 0}, restarts[2] = {0, 0};
        auto masks = [](const __m128 (&m)[4]) {
            const __m128 m01 = _mm_unpacklo_ps(m[0], m[1]);  // A0 A1 B0 B1
            const __m128 m23 = _mm_unpacklo_ps(m[2], m[3]);  // A2 A3 B2 B3
            return _mm_movemask_ps(_mm_movelh_ps(m01, m23)) | _mm_movemask_ps(_mm_movehl_ps(m23, m01)) << 4;
        };
        const int full = n & ~3;
        // A reduction held past the slow point keeps the slow release until the gain
        // recovers: a group of such lanes first runs as a fixed release (the product form,
        // which needs the exact 1 - q that the coefficient law gives), and again step by step
        // only if one of them restarted in it.
        __m128 slowRelease = lanes.release, slowKeep = lanes.releaseKeep;
        bool slowExact = false;
        if constexpr (kAuto && !kHold) {
            slowRelease = lanes.releaseFor(_mm_set1_epi32(kReleaseAgeSlow));
            slowKeep = _mm_sub_ps(_mm_set1_ps(1.0f), slowRelease);
            slowExact = (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(_mm_set1_ps(1.0f), slowKeep), slowRelease)) & 3) == 3;
        }
        const int activeLanes = (activeA ? 1 : 0) | (activeB ? 2 : 0);
        // A hold of four samples or more that still has four to run: no release can start in
        // the group (an attack reloads the counter), so each step attacks or keeps the gain,
        // and the age grows by four.
        const bool longHold = kHold
            && (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(lanes.holdSamples, _mm_set1_epi32(3)))) & activeLanes)
                == activeLanes;
        for (int g = 0; g < n; g += 4) {
            __m128 w[4];
            bool done = false;
            if constexpr (kHold) {
                const __m128i running = _mm_cmpgt_epi32(lanes.holdLeft, _mm_set1_epi32(3));
                if (g + 4 <= n && longHold && (_mm_movemask_ps(_mm_castsi128_ps(running)) & activeLanes) == activeLanes) {
                    __m128 v = lanes.w;
                    __m128i left = lanes.holdLeft;
                    for (int k = 0; k < 4; ++k) {
                        const __m128 t = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * (g + k))));
                        const __m128 attacking = _mm_cmpgt_ps(v, t);
                        v = select(attacking, addProduct(_mm_mul_ps(t, lanes.attack), v, inRegister(lanes.attackKeep)), v);
                        // The flush waits for the group's end, as without hold.
                        w[k] = DetectorLanes::flush(v);
                        left = _mm_castps_si128(select(attacking, _mm_castsi128_ps(lanes.holdSamples),
                                                       _mm_castsi128_ps(_mm_sub_epi32(left, _mm_set1_epi32(1)))));
                    }
                    lanes.w = w[3];
                    lanes.holdLeft = left;
                    lanes.age = _mm_min_epi32(_mm_add_epi32(lanes.age, _mm_set1_epi32(4)), _mm_set1_epi32(kReductionAgeCap));
                    if constexpr (kAuto)
                        lanes.nextRelease = lanes.releaseFor(lanes.age);
                    done = true;
                }
            }
            if constexpr (kAuto && !kHold) {
                const __m128i mature = _mm_cmpgt_epi32(lanes.age, _mm_set1_epi32(kReleaseAgeSlow - 1));
                if (g + 4 <= n && slowExact && (_mm_movemask_ps(_mm_castsi128_ps(mature)) & activeLanes) == activeLanes) {
                    // Few values live, so that the recursion stays in registers.
                    const __m128 attackCoef = lanes.attack, attackKeep = lanes.attackKeep;
                    __m128 v = lanes.w, restarts = _mm_setzero_ps();
                    __m128i count = _mm_setzero_si128();  // -1 per attack
                    for (int k = 0; k < 4; ++k) {
                        const __m128 t = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * (g + k))));
                        const __m128 attacking = _mm_cmpgt_ps(v, t);
                        const __m128 attacked = addProduct(_mm_mul_ps(t, attackCoef), v, inRegister(attackKeep));
                        const __m128 released = addProduct(_mm_mul_ps(t, slowRelease), v, inRegister(slowKeep));
                        v = select(attacking, attacked, released);
                        // A restart: a release step that ends above -0.05 dB.
                        restarts = _mm_or_ps(restarts, _mm_andnot_ps(attacking, _mm_cmpgt_ps(v, _mm_set1_ps(-0.05f))));
                        count = _mm_add_epi32(count, _mm_castps_si128(attacking));
                        w[k] = v;
                    }
                    if ((_mm_movemask_ps(restarts) & activeLanes) == 0) {
                        lanes.w = DetectorLanes::flush(v);
                        lanes.age = _mm_min_epi32(_mm_sub_epi32(lanes.age, count), _mm_set1_epi32(kReductionAgeCap));
                        done = true;
                    }
                }
            }
            if (done) {
            } else if (g + 4 <= n) {
                __m128 attack[4], reset[4];
                for (int k = 0; k < 4; ++k) {
                    const __m128 t = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * (g + k))));
                    w[k] = lanes.template step<kAuto, kHold, false, kDefer, kCallerAge>(t);
                    if constexpr (kCallerAge) {
                        attack[k] = lanes.attackMask;
                        reset[k] = lanes.resetMask;
                    }
                }
                lanes.w = kDefer ? DetectorLanes::flush(w[3]) : w[3];
                if constexpr (kCallerAge) {
                    // A restart: a release step that ends above -0.05 dB.
                    const uint32_t a = static_cast<uint32_t>(masks(attack));
                    const uint32_t r = static_cast<uint32_t>(masks(reset)) & ~a;
                    attacks[0] |= (a & 15u) << g;
                    attacks[1] |= (a >> 4) << g;
                    restarts[0] |= (r & 15u) << g;
                    restarts[1] |= (r >> 4) << g;
                    if (g + 4 == full) {
                        // The age after the full groups: the attacks since the last restart.
                        alignas(16) int32_t age[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(age), lanes.age);
                        for (int c = 0; c < 2; ++c) {
                            if (restarts[c]) {
                                const int last = 31 - std::countl_zero(restarts[c]);
                                age[c] = std::popcount(static_cast<uint32_t>(uint64_t{attacks[c]} >> (last + 1)));
                            } else {
                                const int64_t aged = int64_t{age[c]} + std::popcount(attacks[c]);
                                age[c] = static_cast<int32_t>(std::min<int64_t>(aged, kReductionAgeCap));
                            }
                        }
                        lanes.age = _mm_load_si128(reinterpret_cast<const __m128i*>(age));
                    }
                }
            } else {
                for (int k = 0; k < 4; ++k) {
                    const __m128 t = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * (g + k))));
                    w[k] = g + k < n ? lanes.template step<kAuto, kHold>(t) : zero;
                }
            }
            __m256 e = rowsOfPairs(w);
            if (!unitRoots)
                e = _mm256_mul_ps(e, root);
            if (channels != 2)
                e = _mm256_permute2f128_ps(e, e, 0x00);  // B follows A
            if (g + 4 <= n) {
                minDb8 = _mm256_min_ps(minDb8, e);
            } else {
                // Lanes past n count as no reduction.
                const __m128 valid4 = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n - g), _mm_setr_epi32(0, 1, 2, 3)));
                minDb8 = _mm256_min_ps(minDb8, _mm256_and_ps(e, halves(valid4, valid4)));
            }
            if (boosting) {
                const __m128 mix4 = _mm_load_ps(boost + g);
                e = boostedDb(e, halves(mix4, mix4));
            }
            const __m128 g4 = _mm_load_ps(makeup + g);
            const __m256 out = _mm256_mul_ps(exp2x8(_mm256_mul_ps(e, toExp)), halves(g4, g4));
            _mm_store_ps(s.applied[0] + g, _mm256_castps256_ps128(out));
            _mm_store_ps(s.applied[1] + g, _mm256_extractf128_ps(out, 1));
        }
    };
    const bool autoRelease = controlsA.autoRelease || controlsB.autoRelease;
    const bool hold = controlsA.holdSamples > 0 || controlsB.holdSamples > 0 || detectorA.holdLeft > 0
        || detectorB.holdLeft > 0;
    if (autoRelease && hold)
        pass(std::true_type{}, std::true_type{});
    else if (autoRelease)
        pass(std::true_type{}, std::false_type{});
    else if (hold)
        pass(std::false_type{}, std::true_type{});
    else
        pass(std::false_type{}, std::false_type{});
    if (activeA)
        lanes.store(0, detectorA);
    if (activeB)
        lanes.store(1, detectorB);
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(minDb8), _mm256_extractf128_ps(minDb8, 1));
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(m);
#else
    float* valueA = s.work[0];
    float* valueB = s.work[1];
    const Curve curveA(detectorSetup.curveA, rms);
    const Curve curveB(detectorSetup.curveB, rms);
    // Each group of four samples stays in registers from the recursion to the vector work:
    // [A, B] pairs per sample are transposed into four-sample rows of A and of B (a store
    // of single lanes read back as a vector would stall store forwarding).
    for (int g = 0; g < n; g += 4) {
        __m128 v[4];
        for (int k = 0; k < 4; ++k) {
            const int i = g + k;
            if (i < n) {
                const __m128 a = absNotNan(_mm_unpacklo_ps(_mm_load_ss(levelA + i), _mm_load_ss(levelB + i)));
                lanes.ms = meanSquareStep(lanes.ms, a, levelCoef);
                v[k] = rms ? lanes.ms : a;
            } else {
                v[k] = zero;
            }
        }
        const __m128 t01 = _mm_unpacklo_ps(v[0], v[1]);  // A0 A1 B0 B1
        const __m128 t23 = _mm_unpacklo_ps(v[2], v[3]);  // A2 A3 B2 B3
        _mm_store_ps(valueA + g, curveA.apply(_mm_movelh_ps(t01, t23)));
        _mm_store_ps(valueB + g, curveB.apply(_mm_movehl_ps(t23, t01)));
    }

    const __m128 rootA = _mm_set1_ps(!activeA ? 0.0f : (mode == kDetectionSideBiased ? 0.5f : 1.0f));
    const __m128 rootB = _mm_set1_ps(!activeB ? 0.0f : (mode == kDetectionMidBiased ? 0.5f : 1.0f));
    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    const __m128 toExp = _mm_set1_ps(0.166096405f);
    // Mix at or below 100 % for the whole block: no boost to apply.
    const bool boosting = !(gainRowSettled[kGainBoost] && boost[0] <= 1.0001f);
    __m128 minDb = zero;
    auto applied = [&](int i, __m128 wA, __m128 wB) {
        const __m128 a = _mm_mul_ps(wA, rootA);
        const __m128 b = channels == 2 ? _mm_mul_ps(wB, rootB) : a;
        // Lanes past n count as no reduction.
        const __m128 valid = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n - i), _mm_setr_epi32(0, 1, 2, 3)));
        minDb = _mm_min_ps(minDb, _mm_and_ps(_mm_min_ps(a, b), valid));
        __m128 ba = a, bb = b;
        if (boosting) {
            const __m128 mix = _mm_load_ps(boost + i);
            ba = boostedDb(a, mix);
            bb = boostedDb(b, mix);
        }
        const __m128 g = _mm_load_ps(makeup + i);
        _mm_store_ps(s.applied[0] + i, _mm_mul_ps(exp2(_mm_mul_ps(ba, toExp)), g));
        _mm_store_ps(s.applied[1] + i, _mm_mul_ps(exp2(_mm_mul_ps(bb, toExp)), g));
    };
    auto ballistics = [&](auto autoRelease, auto hold) {
        for (int g = 0; g < n; g += 4) {
            const __m128 lo = _mm_unpacklo_ps(_mm_load_ps(valueA + g), _mm_load_ps(valueB + g));  // A0 B0 A1 B1
            const __m128 hi = _mm_unpackhi_ps(_mm_load_ps(valueA + g), _mm_load_ps(valueB + g));  // A2 B2 A3 B3
            const __m128 t[4] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
            __m128 w[4];
            for (int k = 0; k < 4; ++k)
                w[k] = g + k < n ? lanes.template step<decltype(autoRelease)::value, decltype(hold)::value>(t[k]) : zero;
            const __m128 w01 = _mm_unpacklo_ps(w[0], w[1]);
            const __m128 w23 = _mm_unpacklo_ps(w[2], w[3]);
            applied(g, _mm_movelh_ps(w01, w23), _mm_movehl_ps(w23, w01));
        }
    };
    const bool autoRelease = controlsA.autoRelease || controlsB.autoRelease;
    const bool hold = controlsA.holdSamples > 0 || controlsB.holdSamples > 0 || detectorA.holdLeft > 0
        || detectorB.holdLeft > 0;
    if (autoRelease && hold)
        ballistics(std::true_type{}, std::true_type{});
    else if (autoRelease)
        ballistics(std::true_type{}, std::false_type{});
    else if (hold)
        ballistics(std::false_type{}, std::true_type{});
    else
        ballistics(std::false_type{}, std::false_type{});
    if (activeA)
        lanes.store(0, detectorA);
    if (activeB)
        lanes.store(1, detectorB);
    minDb = _mm_min_ps(minDb, _mm_shuffle_ps(minDb, minDb, _MM_SHUFFLE(1, 0, 3, 2)));
    minDb = _mm_min_ps(minDb, _mm_shuffle_ps(minDb, minDb, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(minDb);
#endif
}

// Feedback modes whose detector levels need no linear mix of the two feedback levels
// (stereo link 0 or 100 %, or Mid / Side): the loop runs in dB. The feedback level
// |gain * makeup * y| is then e + makeup dB + dB of |y|, and the last two are known for the
// whole block in advance, so the per-sample recursion carries no logarithm or exponential.
// Returns the lowest unboosted gain in dB; fills scratch.applied.
float Kernel::Impl::CORVANE_PATH(runFeedbackDbSse)(int channels, int mode, int n)
{
    Scratch& s = scratch;
    const bool activeA = mode != kDetectionSide;
    const bool activeB = channels == 2 && mode != kDetectionMid;
    const bool linked = stereoLink >= 1.0f;
    const int n4 = (n + 3) & ~3;
    const __m128 zero = _mm_setzero_ps();

    // Per sample, the feedback level in dB above the threshold is the applied gain in dB
    // plus this offset: makeup dB + dB of the signal the level measures - threshold.
    // (Both detectors share one threshold, so the link maximum commutes with it.)
    float* offsets = s.pairs;  // [1, 2] per sample, so the recursion loads each pair at once
    __m128 offsetMax = _mm_setzero_ps();
    const __m128 thr = _mm_set1_ps(controlsA.thresholdDb);
    const __m128 db = _mm_set1_ps(6.02059991f);
#if !defined(CORVANE_RENDER_AVX2)
    const __m128 tiny = _mm_set1_ps(1e-30f);
#else
    // A settled makeup row holds one value: its dB once.
    const bool makeupSettled = gainRowSettled[kGainMakeup];
    const __m128 settledBase = _mm_sub_ps(_mm_mul_ps(log2(_mm_set1_ps(s.gain[kGainMakeup][0])), db), thr);
    const __m256i interleave = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
#endif
    for (int i = 0; i < n4; i += 4) {
        const __m128 a = _mm_load_ps(s.delayed[0] + i);
        const __m128 b = channels == 2 ? _mm_load_ps(s.delayed[1] + i) : a;
        __m128 u = a, v = b;
        if (mode != kDetectionStereo) {
            u = _mm_mul_ps(_mm_add_ps(a, b), _mm_set1_ps(0.5f));
            v = _mm_mul_ps(_mm_sub_ps(a, b), _mm_set1_ps(0.5f));
        }
#if defined(CORVANE_RENDER_AVX2)
        // Both levels in one eight-lane pass.
        const __m128 base = makeupSettled ? settledBase
                                          : _mm_sub_ps(_mm_mul_ps(log2(_mm_load_ps(s.gain[kGainMakeup] + i)), db), thr);
        const __m256 uv = _mm256_max_ps(_mm256_and_ps(halves(u, v), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                        _mm256_set1_ps(1e-30f));  // NaN (max's second operand) and tiny levels alike
        const __m256 o = _mm256_fmadd_ps(log2x8(uv), _mm256_set1_ps(6.02059991f), halves(base, base));
        _mm256_store_ps(offsets + 2 * i, _mm256_permutevar8x32_ps(o, interleave));
        const __m128 o1 = _mm256_castps256_ps128(o), o2 = _mm256_extractf128_ps(o, 1);
#else
        const __m128 base = _mm_sub_ps(_mm_mul_ps(log2(_mm_load_ps(s.gain[kGainMakeup] + i)), db), thr);
        // Levels below 1e-30 sit far under the -180 dB floor either way.
        const __m128 o1 = _mm_add_ps(base, _mm_mul_ps(log2(_mm_max_ps(absNotNan(u), tiny)), db));
        const __m128 o2 = _mm_add_ps(base, _mm_mul_ps(log2(_mm_max_ps(absNotNan(v), tiny)), db));
        _mm_store_ps(offsets + 2 * i, _mm_unpacklo_ps(o1, o2));
        _mm_store_ps(offsets + 2 * i + 4, _mm_unpackhi_ps(o1, o2));
#endif
        // The louder of the two, one sample on: what the next sample's linked level adds.
        const __m128 louder = _mm_max_ps(o1, o2);
        _mm_storeu_ps(s.linkedOffset + i + 1, louder);
        const __m128 valid = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n - i), _mm_setr_epi32(0, 1, 2, 3)));
        offsetMax = _mm_max_ps(offsetMax, _mm_and_ps(louder, valid));
    }

    DetectorLanes lanes(detectorSetup, detectorA, detectorB);
    const __m128 levelCoef = _mm_load_ps(detectorSetup.levelCoef);
    const bool roots = mode == kDetectionMidBiased || mode == kDetectionSideBiased;
    const __m128 root = pair(!activeA ? 0.0f : (mode == kDetectionSideBiased ? 0.5f : 1.0f),
                             !activeB ? 0.0f : (mode == kDetectionMidBiased ? 0.5f : 1.0f));
    const __m128 active = _mm_castsi128_ps(_mm_setr_epi32(activeA ? -1 : 0, activeB ? -1 : 0, 0, 0));
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 floorDb = _mm_set1_ps(-180.0f);
    const __m128 floorOver = _mm_sub_ps(floorDb, thr);
    // Mix at or below 100 % for the whole block: no boost to apply.
    const bool boosting = !(gainRowSettled[kGainBoost] && s.gain[kGainBoost][0] <= 1.0001f);
    float* eA = s.gainDb[0];
    float* eB = s.gainDb[1];
    __m128 over = _mm_sub_ps(pair(dsp::gainToDb(std::max(feedback[0], 1e-30f)), dsp::gainToDb(std::max(feedback[1], 1e-30f))), thr);
    __m128 minDb = zero;
    const bool autoRelease = controlsA.autoRelease || controlsB.autoRelease;
    const bool soft = controlsA.kneeDb > 0.0f || controlsB.kneeDb > 0.0f;
    const bool pairLevels = mode != kDetectionMid && mode != kDetectionSide;
    // Common: both detectors on their own channels, no roots, no boost. The loop is
    // specialised for it so that the recursion carries no step it does not need; other
    // cases decide per sample.
    const bool hold = controlsA.holdSamples > 0 || controlsB.holdSamples > 0 || detectorA.holdLeft > 0
        || detectorB.holdLeft > 0;
    const bool common = pairLevels && !roots && channels == 2 && !boosting && !hold;
    auto loop = [&](auto commonCase, auto autoReleaseCase, auto softCase) {
        constexpr bool kCommon = decltype(commonCase)::value;
        for (int i = 0; i < n; ++i) {
            if (kCommon ? decltype(autoReleaseCase)::value : autoRelease)
                lanes.template prepareLate<true>();
            else
                lanes.template prepareLate<false>();
            const __m128 a = absNotNan(_mm_unpacklo_ps(_mm_load_ss(s.level[0] + i), _mm_load_ss(s.level[1] + i)));
            lanes.ms = meanSquareStep(lanes.ms, a, levelCoef);
            // Detector levels from the two feedback levels (lanes 0, 1). A product of an
            // infinite level with a link weight of 0 is NaN in the linear form, read as
            // silence. Levels are finite or +inf here, and every level under the knee
            // gives 0, so the floor at -180 dB changes nothing.
            __m128 detect = over;
            if (kCommon || pairLevels) {
                const __m128 louder = _mm_max_ps(over, _mm_shuffle_ps(over, over, _MM_SHUFFLE(3, 2, 0, 1)));
                detect = linked ? select(_mm_cmpeq_ps(over, inf), floorOver, louder)
                                : select(_mm_cmpeq_ps(louder, inf), floorOver, over);
            }
            __m128 t, w;
            if constexpr (kCommon) {
                t = decltype(softCase)::value ? lanes.targetOver(detect) : lanes.targetHard(detect);
                w = lanes.template step<decltype(autoReleaseCase)::value, false, true>(t);
            } else {
                t = soft ? lanes.targetOver(detect) : lanes.targetHard(detect);
                w = autoRelease ? lanes.template step<true, true, true>(t) : lanes.template step<false, true, true>(t);
            }
            // Both detectors are active in the common case.
            __m128 e = kCommon ? w : roots ? _mm_mul_ps(w, root) : _mm_and_ps(w, active);
            if (!kCommon && channels == 1)
                e = _mm_shuffle_ps(e, e, _MM_SHUFFLE(0, 0, 0, 0));
            minDb = _mm_min_ps(minDb, e);
            if (!kCommon && boosting)
                e = boostedDb(e, _mm_set1_ps(s.gain[kGainBoost][i]));
            _mm_store_ss(eA + i, e);
            _mm_store_ss(eB + i, _mm_shuffle_ps(e, e, 1));
            over = _mm_add_ps(e, _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(offsets + 2 * i))));
        }
    };
    using T = std::true_type;
    using F = std::false_type;
    // Linked stereo with both gain computers alike (the same controls, the same state, no
    // infinite level): both see the louder level and stay equal, so the level is the one
    // gain in dB plus the louder offset, and the curve takes the gain directly.
    const KestleCompressorDetector& detA = detectorA;
    const KestleCompressorDetector& detB = detectorB;
    const bool alike = common && linked && mode == kDetectionStereo
        && detectorSetup.alike && detA.gainDb == detB.gainDb
        && detA.holdLeft == detB.holdLeft && detA.reductionAge == detB.reductionAge && lane(over, 0) < inf[0]
        && lane(over, 1) < inf[0] && _mm_movemask_ps(_mm_cmplt_ps(offsetMax, inf)) == 0xF;
    if (alike) {
        s.linkedOffset[0] = std::max(lane(over, 0), lane(over, 1));
        const StaticCurve c = curveOf(controlsA);
        const __m128 slope = _mm_set1_ps(c.slope), kneeScale = _mm_set1_ps(c.kneeScale);
        const __m128 halfKnee = _mm_set1_ps(c.kneeDb * 0.5f), negHalfKnee = _mm_set1_ps(-c.kneeDb * 0.5f);
        const __m128 floorGain = _mm_set1_ps(c.floorDb);
        const __m128 soft = c.kneeDb > 0.0f ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : zero;
        auto alikeLoop = [&](auto autoReleaseCase) {
            __m128 e = zero;  // with the first offset, the stored level
            __m128 flushed = lanes.w;
            for (int i = 0; i < n; ++i) {
                lanes.template prepareLate<decltype(autoReleaseCase)::value>();
                const __m128 a = absNotNan(_mm_unpacklo_ps(_mm_load_ss(s.level[0] + i), _mm_load_ss(s.level[1] + i)));
                lanes.ms = meanSquareStep(lanes.ms, a, levelCoef);
                const __m128 m = _mm_set1_ps(s.linkedOffset[i]);
                // The curve at e + m: the knee's square and the slope's product each take e
                // through one multiply-add; the level itself only picks the segment.
                const __m128 over = _mm_add_ps(e, inRegister(m));
                const __m128 shifted = inRegister(_mm_add_ps(m, halfKnee));
                const __m128 softGain = _mm_mul_ps(_mm_add_ps(e, shifted),
                                                   addProduct(inRegister(_mm_mul_ps(kneeScale, shifted)), e, inRegister(kneeScale)));
                const __m128 hard = addProduct(inRegister(_mm_mul_ps(slope, m)), e, inRegister(slope));
                const __m128 inKnee = _mm_and_ps(inRegister(soft), _mm_and_ps(_mm_cmpgt_ps(over, inRegister(negHalfKnee)),
                                                                              _mm_cmplt_ps(over, inRegister(halfKnee))));
                __m128 g = _mm_and_ps(_mm_cmpge_ps(over, inRegister(halfKnee)), hard);
                g = select(inKnee, softGain, g);
                // Both segments are at most 0 but for the rounding of the fused forms, and a
                // target a few ulps above 0 releases to 0 as 0 does (the step flushes).
                const __m128 t = _mm_max_ps(g, inRegister(floorGain));
                constexpr bool kAuto = decltype(autoReleaseCase)::value;
                // w goes unflushed for three samples of four.
                flushed = lanes.template step<kAuto, false, true, true, false>(t);
                if ((i & 3) == 3)
                    lanes.w = flushed;
                e = lanes.w;
                minDb = _mm_min_ps(minDb, flushed);
                _mm_store_ss(eA + i, flushed);
                _mm_store_ss(eB + i, flushed);
            }
            lanes.w = flushed;
        };
        if (autoRelease)
            alikeLoop(T{});
        else
            alikeLoop(F{});
    } else if (!common)
        loop(F{}, F{}, F{});
    else if (autoRelease)
        soft ? loop(T{}, T{}, T{}) : loop(T{}, T{}, F{});
    else
        soft ? loop(T{}, F{}, T{}) : loop(T{}, F{}, F{});
    if (activeA)
        lanes.store(0, detectorA);
    if (activeB)
        lanes.store(1, detectorB);

    const __m128 toExp = _mm_set1_ps(0.166096405f);
    for (int i = 0; i < n4; i += 4) {
        const __m128 g = _mm_load_ps(s.gain[kGainMakeup] + i);
#if defined(CORVANE_RENDER_AVX2)
        const __m256 e = halves(_mm_load_ps(eA + i), _mm_load_ps(eB + i));
        const __m256 out = _mm256_mul_ps(exp2x8(_mm256_mul_ps(e, halves(toExp, toExp))), halves(g, g));
        _mm_store_ps(s.applied[0] + i, _mm256_castps256_ps128(out));
        _mm_store_ps(s.applied[1] + i, _mm256_extractf128_ps(out, 1));
#else
        _mm_store_ps(s.applied[0] + i, _mm_mul_ps(exp2(_mm_mul_ps(_mm_load_ps(eA + i), toExp)), g));
        _mm_store_ps(s.applied[1] + i, _mm_mul_ps(exp2(_mm_mul_ps(_mm_load_ps(eB + i), toExp)), g));
#endif
    }
    return std::min(lane(minDb, 0), lane(minDb, 1));
}

// Feedback modes with a partial stereo link: the detector levels mix the two linear
// feedback levels, so level, dB, curve, ballistics and the applied gain run per sample for
// both gain computers in the lanes of one register, tracking the feedback levels.
float Kernel::Impl::CORVANE_PATH(runFeedbackLinearSse)(int channels, int mode, int n)
{
    Scratch& s = scratch;
    const bool activeA = mode != kDetectionSide;
    const bool activeB = channels == 2 && mode != kDetectionMid;
    DetectorLanes lanes(detectorSetup, detectorA, detectorB);
    const __m128 levelCoef = _mm_load_ps(detectorSetup.levelCoef);
    const __m128 active = _mm_castsi128_ps(_mm_setr_epi32(activeA ? -1 : 0, activeB ? -1 : 0, 0, 0));
    // A square root of a linear gain halves its dB.
    const __m128 root = pair(mode == kDetectionSideBiased ? 0.5f : 1.0f, mode == kDetectionMidBiased ? 0.5f : 1.0f);
    const float* levelA = s.level[0];
    const float* levelB = s.level[1];
    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    const float* y1 = s.delayed[0];
    const float* y2 = channels == 2 ? s.delayed[1] : s.delayed[0];
    const float h = stereoLink;
    float p1 = feedback[0];
    float p2 = feedback[1];
    const __m128 zero = _mm_setzero_ps();
    __m128 minDb = zero;
    for (int i = 0; i < n; ++i) {
        const __m128 a = absNotNan(_mm_unpacklo_ps(_mm_load_ss(levelA + i), _mm_load_ss(levelB + i)));
        lanes.ms = meanSquareStep(lanes.ms, a, levelCoef);
        float fa = 0.0f;
        float fb = 0.0f;
        linkedLevels(mode, p1, p2, h, fa, fb);
        const __m128 level = _mm_max_ps(absNotNan(pair(fa, fb)), _mm_set1_ps(1e-9f));
        const __m128 t = lanes.target(_mm_mul_ps(log2(level), _mm_set1_ps(6.02059991f)));
        const __m128 e = _mm_and_ps(_mm_mul_ps(lanes.step<true>(t), root), active);
        minDb = _mm_min_ps(minDb, e);
        const __m128 applied = boostedDb(e, _mm_set1_ps(boost[i]));
        const __m128 g = _mm_mul_ps(exp2(_mm_mul_ps(applied, _mm_set1_ps(0.166096405f))), _mm_set1_ps(makeup[i]));
        const float gA = _mm_cvtss_f32(g);
        const float gB = channels == 2 ? lane(g, 1) : gA;
        s.applied[0][i] = gA;
        s.applied[1][i] = gB;
        feedbackLevels(mode, gA, gB, y1[i], y2[i], p1, p2);
    }
    if (activeA)
        lanes.store(0, detectorA);
    if (activeB)
        lanes.store(1, detectorB);
    return std::min(lane(minDb, 0), lane(minDb, 1));
}

#endif

// [SECTION] render

void Kernel::Impl::CORVANE_PATH(render)(const float* const* in, float* const* out, int channels, int offset,
                          int n, BlockMeters& meters)
{
    Scratch& s = scratch;
    CORVANE_PATH(smoothGains)(n);
    // The detection modes need two channels.
    const int mode = channels == 2 ? detection : kDetectionStereo;

    // Input gain; NaN reads as silence.
    const float* inputGain = s.gain[kGainInput];
    for (int c = 0; c < channels; ++c) {
        const float* src = in[c] + offset;
        float* x = s.x[c];
#if defined(CORVANE_RENDER_AVX2)
        // The meter sums stay in vector lanes over the whole host call (folded at its end),
        // started by its first block.
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
        const bool first = offset == 0;
        __m256 peak = first ? _mm256_setzero_ps() : _mm256_load_ps(meters.inPeakLanes[c]);
        __m256d sumLo = first ? _mm256_setzero_pd() : _mm256_load_pd(meters.inSumLanes[c]);
        __m256d sumHi = first ? _mm256_setzero_pd() : _mm256_load_pd(meters.inSumLanes[c] + 4);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 v = _mm256_loadu_ps(src + i);
            const __m256 xv = _mm256_mul_ps(_mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q)), _mm256_loadu_ps(inputGain + i));
            _mm256_storeu_ps(x + i, xv);
            peak = _mm256_max_ps(peak, _mm256_and_ps(xv, absMask));
            const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(xv));
            const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(xv, 1));
            sumLo = _mm256_fmadd_pd(lo, lo, sumLo);
            sumHi = _mm256_fmadd_pd(hi, hi, sumHi);
        }
        _mm256_store_ps(meters.inPeakLanes[c], peak);
        _mm256_store_pd(meters.inSumLanes[c], sumLo);
        _mm256_store_pd(meters.inSumLanes[c] + 4, sumHi);
        for (; i < n; ++i)
            x[i] = notNan(src[i]) * inputGain[i];
        if (n & 7)
            accumulate(x + (n & ~7), n & 7, meters.inPeak[c], meters.inSum[c]);
#else
        for (int i = 0; i < n; ++i)
            x[i] = notNan(src[i]) * inputGain[i];
        accumulate(x, n, meters.inPeak[c], meters.inSum[c]);
#endif
    }
#if defined(CORVANE_RENDER_AVX2)
    {
        // The input's mid/side meter, from the host buffers as they arrived (read before
        // the output, which may share them, is written); one channel reads as both.
        const float* l = in[0] + offset;
        const float* r = in[channels == 2 ? 1 : 0] + offset;
        const int n8 = n & ~7;
        RowLanes rows(meters.inMidSide, offset == 0);
        for (int i = 0; i < n8; i += 8)
            rows.addMidSide(_mm256_loadu_ps(l + i), _mm256_loadu_ps(r + i));
        rows.store(meters.inMidSide);
        if (n8 < n) {  // only a call's last block ends inside a group
            std::memcpy(meters.inTail[0], l + n8, sizeof(float) * static_cast<size_t>(n - n8));
            std::memcpy(meters.inTail[1], r + n8, sizeof(float) * static_cast<size_t>(n - n8));
        }
    }
#endif

    // Detector signals, filtered. Unfiltered stereo detection reads the input directly.
    const bool filtered = highPassOn || lowPassOn;
    float* d1 = s.d[0];
    float* d2 = s.d[1];
#if defined(__SSE2__)
    const bool filterLanes = channels == 2 && filtered;  // both channels' filters in one pass
#else
    const bool filterLanes = false;
#endif
    if (channels == 2 && mode != kDetectionStereo) {
        for (int i = 0; i < n; ++i) {
            d1[i] = (s.x[0][i] + s.x[1][i]) * 0.5f;
            d2[i] = (s.x[0][i] - s.x[1][i]) * 0.5f;
        }
    } else if (!filtered) {
        d1 = s.x[0];
        d2 = s.x[channels == 2 ? 1 : 0];
    } else if (!filterLanes) {
        std::memcpy(d1, s.x[0], sizeof(float) * static_cast<size_t>(n));
        if (channels == 2)
            std::memcpy(d2, s.x[1], sizeof(float) * static_cast<size_t>(n));
    }
#if defined(__SSE2__)
    if (filterLanes) {
        // Stereo detection filters the input gain's rows into the detector rows.
        const bool midSide = mode != kDetectionStereo;
        CORVANE_PATH(runDetectorFiltersSse)(midSide ? d1 : s.x[0], midSide ? d2 : s.x[1], d1, d2, n);
    } else
#endif
    {
        if (highPassOn) {
            runBiquad(highPass[0], d1, n);
            if (channels == 2)
                runBiquad(highPass[1], d2, n);
        }
        if (lowPassOn) {
            runBiquad(lowPass[0], d1, n);
            if (channels == 2)
                runBiquad(lowPass[1], d2, n);
        }
    }
    if (channels == 1)
        d2 = d1;

    // Detector inputs: stereo link mixes levels before detection.
    const float h = stereoLink;
    float* levelA = s.level[0];
    float* levelB = s.level[1];
#if defined(CORVANE_RENDER_AVX2)
    {
        // Eight lanes over the 32-sample scratch rows; lanes past n are never used. The
        // largest level tells the detectors whether every square stays finite.
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
        const __m256 wh = _mm256_set1_ps(h);
        __m256 largest = _mm256_setzero_ps();
        for (int i = 0; i < n; i += 8) {
            const __m256 a1 = _mm256_and_ps(_mm256_load_ps(d1 + i), absMask);
            const __m256 a2 = _mm256_and_ps(_mm256_load_ps(d2 + i), absMask);
            __m256 la;
            __m256 lb;
            linkedLevels(mode, a1, a2, wh, la, lb);
            _mm256_store_ps(levelA + i, la);
            _mm256_store_ps(levelB + i, lb);
            // NaN counts as 0 (max returns its second operand).
            largest = _mm256_max_ps(la, _mm256_max_ps(lb, largest));
        }
        levelsSquarable = _mm256_movemask_ps(_mm256_cmp_ps(largest, _mm256_set1_ps(kMaxSquarable), _CMP_GT_OQ)) == 0;
    }
#elif defined(__SSE2__)
    {
        // Whole vectors over the scratch rows; lanes past n are never used.
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 wh = _mm_set1_ps(h);
        for (int i = 0; i < n; i += 4) {
            const __m128 a1 = _mm_and_ps(_mm_load_ps(d1 + i), absMask);
            const __m128 a2 = _mm_and_ps(_mm_load_ps(d2 + i), absMask);
            __m128 la;
            __m128 lb;
            linkedLevels(mode, a1, a2, wh, la, lb);
            _mm_store_ps(levelA + i, la);
            _mm_store_ps(levelB + i, lb);
        }
    }
#else
    for (int i = 0; i < n; ++i)
        linkedLevels(mode, std::fabs(d1[i]), std::fabs(d2[i]), h, levelA[i], levelB[i]);
#endif

    CORVANE_PATH(delayBlock)(channels, n);

    float minDb;
#if defined(__SSE2__)
    if (!scalarDetectors)
        minDb = controlsA.detectorMode != kDetectFeedback ? CORVANE_PATH(runLevelDetectorsSse)(channels, mode, n)
                : (stereoLink <= 0.0f || stereoLink >= 1.0f || mode == kDetectionMid || mode == kDetectionSide)
                ? CORVANE_PATH(runFeedbackDbSse)(channels, mode, n)
                : CORVANE_PATH(runFeedbackLinearSse)(channels, mode, n);
    else
#endif
        minDb = CORVANE_PATH(runDetectorsScalar)(channels, mode, n);
    meters.gainMin = std::min(meters.gainMin, dsp::dbToGain(minDb));

    // Apply, mix and output.
    const float* y1 = s.delayed[0];
    const float* y2 = channels == 2 ? s.delayed[1] : s.delayed[0];
    const float* gA = s.applied[0];
    const float* gB = s.applied[1];
    const float* dry = s.gain[kGainDry];
    const float* dryMix = s.gain[kGainDryMix];
    const float* wet = s.gain[kGainWet];
    const float* outGain = s.gain[kGainOutput];
    float* o1 = out[0] + offset;
    float* o2 = channels == 2 ? out[1] + offset : s.work[0];
    // Samples [from, to) a lane type at a time (float, or eight lanes): the same operations
    // in the same order either way.
    auto applyLanes = [&](auto lanes, int from, int to) {
        using V = decltype(lanes);
        using namespace ops;
        constexpr int kStep = static_cast<int>(sizeof(V) / sizeof(float));
        const V half = splat<V>(0.5f);
        for (int i = from; i < to; i += kStep) {
            V w1, w2;
            if (listen) {
                // The filtered, undelayed detector signal, decoded to left/right; no gains.
                const V a = loadLanes<V>(d1 + i), b = loadLanes<V>(d2 + i);
                const V m = mode == kDetectionSide ? splat<V>(0.0f) : a;
                const V sd = mode == kDetectionMid ? splat<V>(0.0f) : b;
                w1 = zeroNan(mode != kDetectionStereo ? add(m, sd) : a);
                w2 = zeroNan(mode != kDetectionStereo ? sub(m, sd) : b);
            } else {
                const V a = loadLanes<V>(y1 + i), b = loadLanes<V>(y2 + i);
                const V ga = loadLanes<V>(gA + i), gb = loadLanes<V>(gB + i);
                const V dryGain = loadLanes<V>(dry + i), dryMixGain = loadLanes<V>(dryMix + i);
                const V wetGain = loadLanes<V>(wet + i), outputGain = loadLanes<V>(outGain + i);
                if (mode == kDetectionStereo) {
                    w1 = mixOut(a, mul(ga, a), dryGain, dryMixGain, wetGain, outputGain);
                    w2 = mixOut(b, mul(gb, b), dryGain, dryMixGain, wetGain, outputGain);
                } else {
                    const V m = mul(add(a, b), half);
                    const V sd = mul(sub(a, b), half);
                    w1 = mixOut(a, add(mul(ga, m), mul(gb, sd)), dryGain, dryMixGain, wetGain, outputGain);
                    w2 = mixOut(b, sub(mul(ga, m), mul(gb, sd)), dryGain, dryMixGain, wetGain, outputGain);
                }
            }
            storeLanes(o1 + i, w1);
            if (channels == 2)  // one channel: the second lane set is not used
                storeLanes(o2 + i, w2);
        }
    };
    int applied = 0;
#if defined(CORVANE_RENDER_AVX2)
    // Vectors where the output buffers are one or apart (partly overlapping ones keep the
    // sample order of the scalar loop).
    if (channels == 1 || o1 == o2 || o1 + n <= o2 || o2 + n <= o1) {
        applied = n & ~7;
        applyLanes(__m256{}, 0, applied);
    }
#endif
    applyLanes(0.0f, applied, n);
#if defined(CORVANE_RENDER_AVX2)
    {
        // The output's meters, read back from the buffers (a host may hand one buffer for
        // both channels); one channel reads as both.
        const float* l = o1;
        const float* r = channels == 2 ? o2 : o1;
        const int n8 = n & ~7;
        RowLanes sides(meters.outMidSide, offset == 0);
        RowLanes lr(meters.outChannels, offset == 0);
        for (int i = 0; i < n8; i += 8) {
            const __m256 lv = _mm256_loadu_ps(l + i);
            const __m256 rv = _mm256_loadu_ps(r + i);
            lr.add(0, lv);
            lr.add(1, rv);
            sides.addMidSide(lv, rv);
        }
        sides.store(meters.outMidSide);
        lr.store(meters.outChannels);
    }
#endif
    // The output peaks and sums are folded over the whole host block at its end.

    // Feedback levels of the last sample (the feedback detectors tracked them per sample).
    const int last = n - 1;
    feedbackLevels(mode, gA[last], gB[last], y1[last], y2[last], feedback[0], feedback[1]);
}

}  // namespace corvane::compressor
