// The compressor's static gain law: the style rules for ratio and knee, and the soft-knee
// curve limited by the range. The kernel's gain computers and the panel's transfer curve
// both evaluate these functions, so the drawn curve is the one that is heard; the kernel's
// vector forms are tested against them.
#pragma once

#include "effect/ParamTable.h"

namespace corvane::compressor {

inline constexpr int kStyleCount = 8;
inline constexpr float kRatioInfinity = 100.0f;  // a ratio at or above it limits

// The Style value (a list index, maybe not whole) as the style it selects.
// Rounded half up and clamped before the conversion, so NaN (Clean) and huge values are safe.
inline int styleIndex(float style)
{
    const float s = style + 0.5f;
    if (!(s >= 0.0f))
        return 0;
    return s < float(kStyleCount) ? static_cast<int>(s) : kStyleCount - 1;
}

// Vocal, Mastering and Bus release automatically whatever Auto Release says.
inline bool styleForcesAutoRelease(int style)
{
    return style == kStyleVocal || style == kStyleMastering || style == kStyleBus;
}

struct StyleCurve {
    float ratio;
    float kneeDb;
};

// The per-style rules: Vocal widens the knee by 12 dB (up to 72), Mastering and Bus give it
// at least 6 dB, Opto at least 12; Pump compresses at a ratio of at least 4.
inline StyleCurve styleCurve(int style, float ratio, float kneeDb)
{
    switch (style) {
    case kStyleVocal: return {ratio, kneeDb + 12.0f < 72.0f ? kneeDb + 12.0f : 72.0f};
    case kStyleMastering:
    case kStyleBus: return {ratio, kneeDb > 6.0f ? kneeDb : 6.0f};
    case kStyleOpto: return {ratio, kneeDb > 12.0f ? kneeDb : 12.0f};
    case kStylePump: return {ratio > 4.0f ? ratio : 4.0f, kneeDb};
    default: return {ratio, kneeDb};
    }
}

// The curve's constants for a threshold, ratio, knee and range (after the style rules),
// and the target gain in dB for a level in dB: never a boost, never below -range.
struct StaticCurve {
    float thresholdDb;
    float slope;  // -1 for infinity, else 1/r - 1
    float kneeDb;  // >= 0
    float floorDb;  // -range, <= 0
    float kneeScale;  // slope / (2 knee), for the soft-knee segment

    static StaticCurve make(float thresholdDb, float ratio, float kneeDb, float rangeDb)
    {
        StaticCurve c;
        c.thresholdDb = thresholdDb;
        const float r = ratio < 1.0f ? 1.0f : ratio;
        c.slope = r >= kRatioInfinity ? -1.0f : 1.0f / r - 1.0f;
        c.kneeDb = kneeDb > 0.0f ? kneeDb : 0.0f;
        c.floorDb = rangeDb < 0.0f ? 0.0f : -rangeDb;
        c.kneeScale = c.kneeDb > 0.0f ? c.slope / (2.0f * c.kneeDb) : 0.0f;
        return c;
    }

    // With the rules of a style applied to ratio and knee first.
    static StaticCurve forStyle(int style, float thresholdDb, float ratio, float kneeDb, float rangeDb)
    {
        const StyleCurve s = styleCurve(style, ratio, kneeDb);
        return make(thresholdDb, s.ratio, s.kneeDb, rangeDb);
    }

    // Soft knee where -knee < 2 over < knee, the slope above, 0 below. Written as the
    // vector forms evaluate it (the segment chosen by two compares); a NaN level gives 0.
    float gainDb(float levelDb) const
    {
        const float over = levelDb - thresholdDb;
        const float twice = over + over;
        const float soft = over + kneeDb * 0.5f;
        const float softGain = twice > -kneeDb ? kneeScale * (soft * soft) : 0.0f;
        float g = twice >= kneeDb ? slope * over : softGain;
        g = g != g ? 0.0f : g;
        g = g < 0.0f ? g : 0.0f;
        return g > floorDb ? g : floorDb;
    }

    // The automatic makeup: the reduction a full-scale (0 dB) input receives, so the
    // compressed curve passes through 0 dB there.
    float autoMakeupDb() const
    {
        const float m = -gainDb(0.0f);
        return m > 0.0f ? m : 0.0f;
    }
};

}  // namespace corvane::compressor
