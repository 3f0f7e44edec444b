// SSE2 forms of the fast math and the gain computer, four lanes at a time. SSE2 is part
// of the x86-64 baseline; other targets use the scalar code in Detector.h / FastMath.h.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace corvane::dsp::simd {

inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 absNotNan(__m128 v)
{
    const __m128 a = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_and_ps(a, _mm_cmpord_ps(a, a));
}

// Lane-wise dsp::fastLog2 (same polynomial, same results).
inline __m128 log2(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)),
                                             _mm_set1_epi32(0x3F800000)));
    const __m128 high = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = select(high, _mm_mul_ps(m, _mm_set1_ps(0.5f)), m);
    e = _mm_sub_epi32(e, _mm_castps_si128(high));  // high is all ones = -1
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 s2 = _mm_mul_ps(s, s);
    __m128 p = _mm_add_ps(_mm_set1_ps(0.577078016f), _mm_mul_ps(s2, _mm_set1_ps(0.412198583f)));
    p = _mm_add_ps(_mm_set1_ps(0.961796694f), _mm_mul_ps(s2, p));
    p = _mm_add_ps(_mm_set1_ps(2.88539008f), _mm_mul_ps(s2, p));
    p = _mm_mul_ps(s, p);
    const __m128 r = _mm_add_ps(_mm_cvtepi32_ps(e), p);
    // +inf (and NaN) pass through: compare the bits as signed integers (x > 0 here).
    const __m128 special = _mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_set1_epi32(0x7F7FFFFF)));
    return select(special, x, r);
}

// Lane-wise dsp::fastExp2.
inline __m128 exp2(__m128 x)
{
    x = _mm_max_ps(x, _mm_set1_ps(-126.0f));
    x = _mm_min_ps(x, _mm_set1_ps(127.0f));
    const __m128 magic = _mm_set1_ps(12582912.0f);
    const __m128 r = _mm_sub_ps(_mm_add_ps(x, magic), magic);
    const __m128 f = _mm_sub_ps(x, r);
    const __m128i n = _mm_cvttps_epi32(r);
    __m128 p = _mm_add_ps(_mm_set1_ps(0.00133335581f), _mm_mul_ps(f, _mm_set1_ps(0.000154035304f)));
    p = _mm_add_ps(_mm_set1_ps(0.00961812911f), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(0.0555041087f), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(0.240226507f), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(0.693147181f), _mm_mul_ps(f, p));
    p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(f, p));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(p, scale);
}

}  // namespace corvane::dsp::simd
#endif
