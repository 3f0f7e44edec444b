// From the 27 working values to the detector controls, smoothed-gain targets and
// detector-path settings. Runs at control-block boundaries only when something changed.
#include "dsp/KernelImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::compressor {

namespace {

// Indexed by the Style list index.
constexpr StyleRow kStyles[8] = {
    {kDetectRms, 1.0f, 1.0f, 10.0f, false, false},  // Clean
    {kDetectFeedback, 1.0f, 1.0f, 10.0f, false, false},  // Classic
    {kDetectPeak, 0.25f, 1.0f, 10.0f, false, false},  // Punch
    {kDetectRms, 1.0f, 1.0f, 5.0f, true, false},  // Vocal
    {kDetectRms, 1.0f, 1.0f, 3.0f, true, false},  // Mastering
    {kDetectFeedback, 2.0f, 1.0f, 10.0f, true, false},  // Bus
    {kDetectRms, 2.0f, 1.0f, 20.0f, false, true},  // Opto
    {kDetectPeak, 0.25f, 0.5f, 10.0f, false, false},  // Pump
};

float dbToLinear(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// Second-order Butterworth (Q = 1/sqrt 2) from the audio-EQ cookbook formulas.
void designFilter(Biquad& s, double freq, double fs, bool highPass)
{
    const double f = std::clamp(freq, 10.0, 0.45 * fs);
    const double w = 2.0 * std::numbers::pi * f / fs;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha;
    if (highPass) {
        s.b0 = (1.0 + c) / 2.0 / a0;
        s.b1 = -(1.0 + c) / a0;
    } else {
        s.b0 = (1.0 - c) / 2.0 / a0;
        s.b1 = (1.0 - c) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
}

void setReleaseCoeffs(KestleCompressorControls& c, float releaseMs, float fs)
{
    c.releaseCoef = onePoleCoeff(std::max(0.01f, releaseMs), fs);
    c.fastReleaseCoef = onePoleCoeff(std::max(0.01f, releaseMs / 4.0f), fs);
    c.slowReleaseCoef = onePoleCoeff(std::max(0.01f, 3.0f * releaseMs), fs);
}

}  // namespace

const StyleRow& styleRow(int style)
{
    return kStyles[std::clamp(style, 0, 7)];
}

void Kernel::Impl::computeControls(bool snap)
{
    const float* cur = current;
    const float fs = static_cast<float>(sampleRate);

    style = std::clamp(static_cast<int>(cur[kStyleId] + 0.5f), 0, 7);
    const StyleRow& row = kStyles[style];
    const float attackMs = cur[kAttackId] * row.attackFactor;
    releaseMs = cur[kReleaseId] * row.releaseFactor;
    float ratio = cur[kRatioId];
    float knee = cur[kKneeId];
    ZRCompressorStyleCurve(style, &ratio, &knee, cur[kRatioId], cur[kKneeId]);

    KestleCompressorControls& a = controlsA;
    a.attackCoef = onePoleCoeff(std::max(0.01f, attackMs), fs);
    setReleaseCoeffs(a, releaseMs, fs);
    a.levelCoef = onePoleCoeff(row.levelWindowMs, fs);
    a.thresholdDb = cur[kThresholdId];
    a.ratio = ratio;
    a.kneeDb = knee;
    a.rangeDb = cur[kRangeId];
    a.detectorMode = row.detectorMode;
    a.autoRelease = (row.forcesAutoRelease || cur[kAutoReleaseId] >= 0.5f) ? 1 : 0;
    a.holdSamples = static_cast<int32_t>(cur[kHoldId] / 1000.0f * fs + 0.5f);
    controlsB = a;
    optoRelease = row.optoRelease;
    if (optoRelease)
        updateOptoRelease();

    // Auto gain: the compressed curve passes through 0 dB at a 0 dBFS input.
    const float makeupDb = cur[kAutoGainId] >= 0.5f ? -GainCurve::from(a).target(0.0f) : cur[kMakeupId];
    gainTarget[kGainMakeup] = dbToLinear(makeupDb);
    gainTarget[kGainInput] = dbToLinear(cur[kInputGainId]);
    gainTarget[kGainOutput] = dbToLinear(cur[kOutputGainId]);
    const float mix = cur[kMixId] * 0.01f;
    gainTarget[kGainWet] = std::min(1.0f, mix);
    gainTarget[kGainDryMix] = 1.0f - gainTarget[kGainWet];
    gainTarget[kGainBoost] = std::max(1.0f, mix);
    gainTarget[kGainDry] = cur[kDryGainId] <= ZRCompressorDryOffDb() + 0.01f ? 0.0f : dbToLinear(cur[kDryGainId]);
    if (snap) {
        for (int g = 0; g < kGainCount; ++g)
            gainCurrent[g] = gainTarget[g];
    }

    const int la = static_cast<int>(fs * cur[kLookaheadId] / 1000.0f + 0.5f);
    lookahead = std::max(0, std::min(la, delayLength - 1));

    // A filter switched on starts from silence; one switched off keeps its states.
    const bool hpOn = cur[kDetectorHighPassId] >= 0.5f;
    const bool lpOn = cur[kDetectorLowPassId] >= 0.5f;
    for (int c = 0; c < 2; ++c) {
        if (hpOn && !highPassOn)
            highPass[c].z1 = highPass[c].z2 = 0.0;
        if (lpOn && !lowPassOn)
            lowPass[c].z1 = lowPass[c].z2 = 0.0;
        designFilter(highPass[c], cur[kDetectorHighPassFreqId], sampleRate, true);
        designFilter(lowPass[c], cur[kDetectorLowPassFreqId], sampleRate, false);
    }
    highPassOn = hpOn;
    lowPassOn = lpOn;

    listen = cur[kListenDetectorId] >= 0.5f;
    stereoLink = cur[kStereoLinkId] * 0.01f;
    detection = std::clamp(static_cast<int>(cur[kDetectionId] + 0.5f), 0, 4);
    controlsValid = true;
}

// Opto: release twice as fast as set with no reduction, slowing to half speed at 12 dB of
// reduction and beyond, per detector.
void Kernel::Impl::updateOptoRelease()
{
    const float fs = static_cast<float>(sampleRate);
    const KestleCompressorDetector* dets[2] = {&detectorA, &detectorB};
    KestleCompressorControls* sets[2] = {&controlsA, &controlsB};
    for (int i = 0; i < 2; ++i) {
        const float u = dets[i]->gainDb / -12.0f;
        const float factor = u < 1.0f ? 0.5f + 1.5f * u : 2.0f;
        setReleaseCoeffs(*sets[i], releaseMs * factor, fs);
    }
}

}  // namespace corvane::compressor
