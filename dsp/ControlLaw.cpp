// From the 27 working values to the detector controls, smoothed-gain targets and
// detector-path settings. Runs at control-block boundaries only when something changed.
#include "dsp/KernelImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace corvane::compressor {

namespace {

// Indexed by the Style list index.
constexpr StyleRow kStyles[8] = {
    {kDetectRms, 1.0f, 1.0f, 10.0f, false},  // Clean
    {kDetectFeedback, 1.0f, 1.0f, 10.0f, false},  // Classic
    {kDetectPeak, 0.25f, 1.0f, 10.0f, false},  // Punch
    {kDetectRms, 1.0f, 1.0f, 5.0f, false},  // Vocal
    {kDetectRms, 1.0f, 1.0f, 3.0f, false},  // Mastering
    {kDetectFeedback, 2.0f, 1.0f, 10.0f, false},  // Bus
    {kDetectRms, 2.0f, 1.0f, 20.0f, true},  // Opto
    {kDetectPeak, 0.25f, 0.5f, 10.0f, false},  // Pump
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

// Lanes 0 and 1 of a detector-setup pair; 2 and 3 what the lane operations leave there.
void setPair(float (&lanes)[4], float a, float b)
{
    lanes[0] = a;
    lanes[1] = b;
    lanes[2] = lanes[3] = 0.0f;
}

// What the Opto release moves at every control block: the release lanes, and whether A and B
// still match. The rest of the detector setup stands. Inlined: a call costs more than the work.
__attribute__((always_inline)) inline void setReleaseLanes(DetectorSetup& s, const KestleCompressorControls& ca,
                                                           const KestleCompressorControls& cb)
{
    s.alike = std::memcmp(&ca, &cb, sizeof ca) == 0;
    setPair(s.release, ca.releaseCoef, cb.releaseCoef);
    setPair(s.fast, ca.fastReleaseCoef, cb.fastReleaseCoef);
    setPair(s.slow, ca.slowReleaseCoef, cb.slowReleaseCoef);
    for (int i = 0; i < 4; ++i)
        s.releaseKeep[i] = 1.0f - s.release[i];
}

void copyDesign(const Biquad& from, Biquad& to)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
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
    // Only what the changed parameters feed is recomputed (dense automation of one
    // parameter would otherwise pay for every exponential and filter design at every control
    // block); every value is a function of the working values alone, so the result is the
    // one a full recomputation gives. Invalid controls (prepare, reset, a ramp that set a
    // value directly) recompute everything.
    const uint32_t changed = controlsValid ? changedParams : ~0u;
    auto any = [changed](std::initializer_list<unsigned> addresses) {
        for (unsigned a : addresses) {
            if (changed & (1u << a))
                return true;
        }
        return false;
    };

    KestleCompressorControls& a = controlsA;
    style = styleIndex(cur[kStyleId]);
    const StyleRow& row = kStyles[style];
    const bool detector = any({kStyleId, kAttackId, kReleaseId, kRatioId, kKneeId, kThresholdId, kRangeId,
                               kAutoReleaseId, kHoldId});
    if (any({kStyleId, kAttackId}))
        a.attackCoef = onePoleCoeff(std::max(0.01f, cur[kAttackId] * row.attackFactor), fs);
    if (any({kStyleId, kReleaseId})) {
        releaseMs = cur[kReleaseId] * row.releaseFactor;
        setReleaseCoeffs(a, releaseMs, fs);
    }
    if (any({kStyleId})) {
        a.levelCoef = onePoleCoeff(row.levelWindowMs, fs);
        a.detectorMode = row.detectorMode;
        optoRelease = row.optoRelease;
    }
    if (any({kStyleId, kRatioId, kKneeId, kThresholdId, kRangeId})) {
        const StyleCurve sc = styleCurve(style, cur[kRatioId], cur[kKneeId]);
        a.thresholdDb = cur[kThresholdId];
        a.ratio = sc.ratio;
        a.kneeDb = sc.kneeDb;
        a.rangeDb = cur[kRangeId];
    }
    if (any({kStyleId, kAutoReleaseId}))
        a.autoRelease = (styleForcesAutoRelease(style) || cur[kAutoReleaseId] >= 0.5f) ? 1 : 0;
    if (any({kHoldId}))
        a.holdSamples = static_cast<int32_t>(cur[kHoldId] / 1000.0f * fs + 0.5f);
    if (detector)
        controlsB = a;
    if (optoRelease)
        updateOptoRelease();

    // Auto gain: the compressed curve passes through 0 dB at a 0 dBFS input.
    if (any({kStyleId, kRatioId, kKneeId, kThresholdId, kRangeId, kAutoGainId, kMakeupId})) {
        const float makeupDb = cur[kAutoGainId] >= 0.5f ? curveOf(a).autoMakeupDb() : cur[kMakeupId];
        gainTarget[kGainMakeup] = dbToLinear(makeupDb);
    }
    if (any({kInputGainId}))
        gainTarget[kGainInput] = dbToLinear(cur[kInputGainId]);
    if (any({kOutputGainId}))
        gainTarget[kGainOutput] = dbToLinear(cur[kOutputGainId]);
    if (any({kMixId})) {
        const float mix = cur[kMixId] * 0.01f;
        gainTarget[kGainWet] = std::min(1.0f, mix);
        gainTarget[kGainDryMix] = 1.0f - gainTarget[kGainWet];
        gainTarget[kGainBoost] = std::max(1.0f, mix);
    }
    if (any({kDryGainId}))
        gainTarget[kGainDry] = cur[kDryGainId] <= ZRCompressorDryOffDb() + 0.01f ? 0.0f : dbToLinear(cur[kDryGainId]);
    if (snap) {
        for (int g = 0; g < kGainCount; ++g)
            gainCurrent[g] = gainTarget[g];
    }

    if (any({kLookaheadId})) {
        const int la = static_cast<int>(fs * cur[kLookaheadId] / 1000.0f + 0.5f);
        lookahead = std::max(0, std::min(la, delayLength - 1));
    }

    // A filter switched on starts from silence; one switched off keeps its states. Both
    // sections of a filter share one design.
    const bool hpOn = cur[kDetectorHighPassId] >= 0.5f;
    const bool lpOn = cur[kDetectorLowPassId] >= 0.5f;
    for (int c = 0; c < 2; ++c) {
        if (hpOn && !highPassOn)
            highPass[c].z1 = highPass[c].z2 = 0.0;
        if (lpOn && !lowPassOn)
            lowPass[c].z1 = lowPass[c].z2 = 0.0;
    }
    highPassOn = hpOn;
    lowPassOn = lpOn;
    if (any({kDetectorHighPassFreqId})) {
        designFilter(highPass[0], cur[kDetectorHighPassFreqId], sampleRate, true);
        copyDesign(highPass[0], highPass[1]);
    }
    if (any({kDetectorLowPassFreqId})) {
        designFilter(lowPass[0], cur[kDetectorLowPassFreqId], sampleRate, false);
        copyDesign(lowPass[0], lowPass[1]);
    }

    listen = cur[kListenDetectorId] >= 0.5f;
    stereoLink = cur[kStereoLinkId] * 0.01f;
    detection = std::clamp(static_cast<int>(cur[kDetectionId] + 0.5f), 0, 4);
    changedParams = 0;
    controlsValid = true;
    if (detector)
        buildDetectorSetup();  // the Opto release above already set its own lanes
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
    setReleaseLanes(detectorSetup, controlsA, controlsB);
}

// Scalar arithmetic, lane by lane what the vector forms computed from the controls before.
void Kernel::Impl::buildDetectorSetup()
{
    DetectorSetup& s = detectorSetup;
    const KestleCompressorControls& ca = controlsA;
    const KestleCompressorControls& cb = controlsB;
    s.curveA = curveOf(ca);
    s.curveB = curveOf(cb);
    setReleaseLanes(s, ca, cb);
    const StaticCurve& ga = s.curveA;
    const StaticCurve& gb = s.curveB;
    setPair(s.thr, ga.thresholdDb, gb.thresholdDb);
    setPair(s.slope, ga.slope, gb.slope);
    setPair(s.knee, ga.kneeDb, gb.kneeDb);
    setPair(s.floor, ga.floorDb, gb.floorDb);
    setPair(s.kneeScale, ga.kneeScale, gb.kneeScale);
    setPair(s.attack, ca.attackCoef, cb.attackCoef);
    setPair(s.levelCoef, ca.levelCoef, cb.levelCoef);
    for (int i = 0; i < 4; ++i)
        s.attackKeep[i] = 1.0f - s.attack[i];
    s.autoMask[0] = ca.autoRelease ? -1 : 0;
    s.autoMask[1] = cb.autoRelease ? -1 : 0;
    s.autoMask[2] = s.autoMask[3] = 0;
    s.holdSamples[0] = ca.holdSamples;
    s.holdSamples[1] = cb.holdSamples;
    s.holdSamples[2] = s.holdSamples[3] = 0;
    for (int i = 0; i < 8; ++i) {
        const StaticCurve& g = i < 4 ? ga : gb;
        s.thr8[i] = g.thresholdDb;
        s.slope8[i] = g.slope;
        s.knee8[i] = g.kneeDb;
        s.negKnee8[i] = -g.kneeDb;
        s.halfKnee8[i] = g.kneeDb * 0.5f;
        s.kneeScale8[i] = g.kneeScale;
        s.floor8[i] = g.floorDb;
    }
    for (int k = 0; k < 2; ++k) {
        const double c = (k == 0 ? ca : cb).levelCoef;
        const double d = 1.0 - c;
        double (&rows)[4][4] = s.scan[k];
        for (int i = 0; i < 4; ++i)
            rows[0][i] = c;
        const double shift1[4] = {0.0, d, d, d};
        const double shift2[4] = {0.0, 0.0, d * d, d * d};
        const double powers[4] = {d, d * d, d * d * d, d * d * d * d};
        for (int i = 0; i < 4; ++i) {
            rows[1][i] = shift1[i];
            rows[2][i] = shift2[i];
            rows[3][i] = powers[i];
        }
    }
}

}  // namespace corvane::compressor
