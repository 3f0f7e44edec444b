// The compressor's static gain law: the gain in dB that threshold, ratio, soft knee and
// range ask for at a level, before any ballistics, with the per-style ratio and knee rules.
// The panel draws its transfer curve and its automatic makeup from these functions; the
// kernel's gain computer evaluates the same law with faster arithmetic and is tested
// against them. Plain scalar code, callable from any thread.
#pragma once

#include "effect/ParamTable.h"

#include <cmath>

namespace corvane::compressor::gainlaw {

// A ratio at or above this is infinity: slope -1, the curve limits.
inline constexpr float kRatioInfinity = 100.0f;

// Gain change per dB over the threshold, above the knee: 1/r - 1, or -1 for infinity.
inline float slope(float ratio)
{
    const float r = ratio >= 1.0f ? ratio : 1.0f;  // NaN counts as 1
    return r >= kRatioInfinity ? -1.0f : 1.0f / r - 1.0f;
}

// The gain for a level, never a boost and never more reduction than the range.
inline float staticGainDb(float levelDb, float thresholdDb, float ratio, float kneeDb, float rangeDb)
{
    const float k = kneeDb > 0.0f ? kneeDb : 0.0f;
    const float s = slope(ratio);
    const float over = levelDb - thresholdDb;
    float g = 0.0f;
    if (k > 0.0f && -k < 2.0f * over && 2.0f * over < k) {
        const float soft = over + k / 2.0f;
        g = s * soft * soft / (2.0f * k);
    } else if (2.0f * over >= k) {
        g = s * over;
    }
    if (std::isnan(g))
        g = 0.0f;
    const float floorDb = rangeDb > 0.0f ? -rangeDb : 0.0f;  // a negative range counts as 0
    g = g < 0.0f ? g : 0.0f;
    return g > floorDb ? g : floorDb;
}

// The style a Style value selects: rounded half up and clamped to the eight styles, as the
// kernel's control law reads it (NaN reads as Clean).
inline int styleIndex(float style)
{
    const float s = style + 0.5f;
    if (!(s >= 0.0f))
        return kStyleClean;
    return s < 8.0f ? static_cast<int>(s) : kStylePump;
}

// The curve a style really applies: its ratio and knee rules, then the law.
inline float styledGainDb(int style, float levelDb, float thresholdDb, float ratio, float kneeDb,
                          float rangeDb)
{
    float r = ratio;
    float k = kneeDb;
    ZRCompressorStyleCurve(style, &r, &k, ratio, kneeDb);
    return staticGainDb(levelDb, thresholdDb, r, k, rangeDb);
}

// The automatic makeup: the reduction a full-scale (0 dBFS) input receives, so the
// compressed curve passes through 0 dB there. Never negative.
inline float autoMakeupDb(int style, float thresholdDb, float ratio, float kneeDb, float rangeDb)
{
    const float m = -styledGainDb(style, 0.0f, thresholdDb, ratio, kneeDb, rangeDb);
    return m > 0.0f ? m : 0.0f;
}

}  // namespace corvane::compressor::gainlaw
