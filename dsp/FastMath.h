// Fast base-2 logarithm and exponential for the per-sample gain computer. Both are plain
// branch-free float code so that the compiler can vectorise the loops that call them.
// Accuracy, measured against double-precision log10 / pow over the range the kernel uses
// (the tests allow 1e-3 dB): gainToDb within 6.2e-5 dB from -240 to +770 dB, dbToGain
// within 2.7e-5 dB from -240 to +760 dB (1.4e-5 dB up to +120).
#pragma once

#include <bit>
#include <cstdint>

namespace corvane::dsp {

// log2(x) for x > 0, including +inf (returned as is). Subnormals are not handled: every
// caller clamps its input to at least 1e-9 first.
inline float fastLog2(float x)
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    int32_t e = static_cast<int32_t>(bits >> 23) - 127;
    float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);  // [1, 2)
    // Centre the mantissa on 1 so the series below converges fast: [0.707, 1.414).
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e += high ? 1 : 0;
    // log2(m) = 2/ln2 * atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716; the first
    // omitted term (s^9) is below 5e-8.
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float p = s * (2.88539008f + s2 * (0.961796694f + s2 * (0.577078016f + s2 * 0.412198583f)));
    const float r = static_cast<float>(e) + p;
    // x > 0, so the bits compare as signed integers (cheaper in vector code).
    return static_cast<int32_t>(bits) > 0x7F7FFFFF ? x : r;
}

// 2^x; inputs below -126 are taken as -126 (the kernel never goes below about -60).
inline float fastExp2(float x)
{
    x = x < -126.0f ? -126.0f : x;
    x = x > 127.0f ? 127.0f : x;
    // Adding and removing 1.5 * 2^23 rounds to the nearest integer in the default mode.
    const float r = (x + 12582912.0f) - 12582912.0f;
    const float f = x - r;  // [-0.5, 0.5]
    const int32_t n = static_cast<int32_t>(r);
    // Taylor series of e^(f ln2) to degree 6: relative error below 1.2e-7.
    const float p = 1.0f + f * (0.693147181f + f * (0.240226507f + f * (0.0555041087f
                    + f * (0.00961812911f + f * (0.00133335581f + f * 0.000154035304f)))));
    return p * std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
}

// 20 log10(x) for x > 0 (inf stays inf).
inline float gainToDb(float x)
{
    return fastLog2(x) * 6.02059991f;
}

// 10 log10(x): the dB of a mean square, without taking its square root first.
inline float powerToDb(float x)
{
    return fastLog2(x) * 3.01029996f;
}

// 10^(db / 20).
inline float dbToGain(float db)
{
    return fastExp2(db * 0.166096405f);
}

}  // namespace corvane::dsp
