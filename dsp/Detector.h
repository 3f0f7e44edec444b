// The per-channel gain computer: the static law, attack / hold / release ballistics and the
// one-pole coefficient law shared by the control law and the Opto release.
#pragma once

#include "dsp/FastMath.h"
#include "effect/GainLaw.h"

#include <cmath>
#include <cstdint>

namespace corvane::compressor {

enum DetectorMode : int32_t {
    kDetectRms = 0,
    kDetectFeedback = 1,
    kDetectPeak = 2,
};

// Read by the gain computer once per sample; written at control-block boundaries only.
struct KestleCompressorControls {
    float attackCoef;
    float releaseCoef;
    float fastReleaseCoef;
    float slowReleaseCoef;
    float levelCoef;
    float thresholdDb;
    float ratio;
    float kneeDb;
    float rangeDb;
    int32_t detectorMode;
    int32_t autoRelease;
    int32_t holdSamples;
};

// Samples of attack and hold after which the program-dependent release is fully slow.
inline constexpr int32_t kReleaseAgeSlow = 19200;
inline constexpr int32_t kReductionAgeCap = 1 << 30;

// coef(T) = 1 - exp(-1 / (T * 0.001 * fs)) in single precision; NaN becomes 1.
inline float onePoleCoeff(float timeMs, float sampleRate)
{
    const float fs = sampleRate < 1.0f ? 44100.0f : sampleRate;
    const float c = 1.0f - std::exp(-1.0f / (timeMs * 0.001f * fs));
    if (std::isnan(c))
        return 1.0f;
    return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

// The static law (effect/GainLaw.h) for a control record, whose ratio and knee already
// carry the style's rules.
inline StaticCurve curveOf(const KestleCompressorControls& c)
{
    return StaticCurve::make(c.thresholdDb, c.ratio, c.kneeDb, c.rangeDb);
}

// Field order is part of the record; all start at 0.
struct KestleCompressorDetector {
    float gainDb;  // [-240, 0]; 0 = no reduction
    float meanSquare;  // >= 0
    int32_t holdLeft;
    int32_t reductionAge;  // attack + hold samples since the gain last rose above -0.05 dB

    // The mean-square average runs in every mode.
    static float nextMeanSquare(float ms, float a, float levelCoef)
    {
        const float v = ms + (a * a - ms) * levelCoef;
        return v > 0.0f ? v : 0.0f;  // NaN (inf - inf) restarts from 0
    }

    // One step of the ballistics towards target t (dB); returns the new gainDb. Branch-free
    // so that attack/release alternation on noise costs no mispredictions.
    float step(float t, const KestleCompressorControls& c)
    {
        float w = gainDb;
        const bool attack = w > t;
        const bool hold = !attack && holdLeft > 0;
        const float age = static_cast<float>(reductionAge) / static_cast<float>(kReleaseAgeSlow);
        const float release = c.autoRelease
            ? c.fastReleaseCoef + (c.slowReleaseCoef - c.fastReleaseCoef) * (age < 1.0f ? age : 1.0f)
            : c.releaseCoef;
        const float q = attack ? c.attackCoef : (hold ? 0.0f : release);
        w = w + (t - w) * q;  // q = 0 keeps w exactly during hold
        const int32_t aged = reductionAge + (reductionAge <= kReductionAgeCap - 1 ? 1 : 0);
        reductionAge = (attack || hold) ? aged : (w > -0.05f ? 0 : reductionAge);
        holdLeft = attack ? c.holdSamples : (hold ? holdLeft - 1 : holdLeft);
        w = (w > 0.0f || w != w) ? 0.0f : w;
        w = w < -240.0f ? -240.0f : w;
        w = (w > -1e-12f && w < 0.0f) ? 0.0f : w;
        gainDb = w;
        return w;
    }

    // Per-sample entry: x is the detector sample, y the feedback level (feedback mode only).
    // Returns the linear gain in (0, 1].
    float NextGain(float x, float y, const KestleCompressorControls& c)
    {
        float a = std::fabs(x);
        a = a != a ? 0.0f : a;
        meanSquare = nextMeanSquare(meanSquare, a, c.levelCoef);
        float level;
        if (c.detectorMode == kDetectRms) {
            level = std::sqrt(meanSquare);
        } else if (c.detectorMode == kDetectFeedback) {
            level = std::fabs(y);
            level = level != level ? 0.0f : level;
        } else {
            level = a;
        }
        const float levelDb = dsp::gainToDb(level > 1e-9f ? level : 1e-9f);
        const float w = step(curveOf(c).gainDb(levelDb), c);
        const float g = dsp::dbToGain(w);
        return g != g ? 1.0f : g;
    }
};

}  // namespace corvane::compressor
