// The per-sample signal path, run on control blocks of at most 32 samples.
//
// [SECTION] helpers
// [SECTION] detectors
// [SECTION] render
// [SECTION] bypassed render
//
// The loop shape follows the recursions: everything without a sample-to-sample dependency
// (input gain, levels to dB, the static curve, dB to linear gain, the apply stage) runs in
// straight loops over the block that the compiler vectorises; only the smoothing, the
// mean-square average, the biquads and the ballistics run sample by sample. The feedback
// styles close the loop through the output, so their detectors run fused per sample.
#include "dsp/KernelImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane::compressor {

namespace {

// [SECTION] helpers

// Peak and double-precision sum of squares; four partial sums keep the adds independent.
void accumulate(const float* x, int n, float& peak, double& sum)
{
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    float pk = peak;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int j = 0; j < 4; ++j) {
            const float v = x[i + j];
            part[j] += static_cast<double>(v) * v;
            const float a = std::fabs(v);
            pk = a > pk ? a : pk;
        }
    }
    for (; i < n; ++i) {
        const float v = x[i];
        part[0] += static_cast<double>(v) * v;
        const float a = std::fabs(v);
        pk = a > pk ? a : pk;
    }
    peak = pk;
    sum += (part[0] + part[1]) + (part[2] + part[3]);
}

void runBiquad(Biquad& q, float* d, int n)
{
    const double b0 = q.b0, b1 = q.b1, b2 = q.b2, a1 = q.a1, a2 = q.a2;
    double z1 = q.z1, z2 = q.z2;
    for (int i = 0; i < n; ++i) {
        const double x = d[i];
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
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

// Applied gain in dB after the Mix boost: gain^b for a reduced gain, with the gain floored
// at -180 dB as the linear form floors it at 1e-9.
inline float boosted(float db, float b)
{
    const float floored = db > -180.0f ? db : -180.0f;
    return (db < 0.0f && b > 1.0001f) ? floored * b : db;
}

inline float notNan(float v)
{
    return v != v ? 0.0f : v;
}

// Writes src into a delay line at index w and reads the sample `lookahead` older into dst,
// as if sample by sample.
void delayLine(float* line, int length, int w, int lookahead, const float* src, float* dst, int n)
{
    if (length - lookahead >= n && length >= n) {
        // No sample read in this block is overwritten later in it: write, then read.
        const int first = std::min(n, length - w);
        std::memcpy(line + w, src, sizeof(float) * static_cast<size_t>(first));
        std::memcpy(line, src + first, sizeof(float) * static_cast<size_t>(n - first));
        if (lookahead == 0) {
            if (dst != src)
                std::memmove(dst, src, sizeof(float) * static_cast<size_t>(n));
            return;
        }
        int r = w - lookahead;
        r = r < 0 ? r + length : r;
        const int head = std::min(n, length - r);
        std::memmove(dst, line + r, sizeof(float) * static_cast<size_t>(head));
        std::memmove(dst + head, line, sizeof(float) * static_cast<size_t>(n - head));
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

}  // namespace

void Kernel::Impl::smoothGains(int n)
{
    const float c = smoothCoeff;
    for (int g = 0; g < kGainCount; ++g) {
        float cur = gainCurrent[g];
        const float t = gainTarget[g];
        float* dst = scratch.gain[g];
        if (cur + (t - cur) * c == cur) {
            // A fixed point of the recursion stays one for the whole block.
            for (int i = 0; i < n; ++i)
                dst[i] = cur;
        } else {
            for (int i = 0; i < n; ++i) {
                cur += (t - cur) * c;
                dst[i] = cur;
            }
        }
        gainCurrent[g] = cur;
    }
}

void Kernel::Impl::delayBlock(int channels, int n)
{
    for (int c = 0; c < channels; ++c)
        delayLine(delay[c].data(), delayLength, writeIndex, lookahead, scratch.x[c], scratch.y[c], n);
    writeIndex = static_cast<int>((static_cast<long long>(writeIndex) + n) % delayLength);
}

// [SECTION] detectors

// Non-feedback modes: the detector input does not depend on the output, so the level
// average, the dB conversion with the static curve and the ballistics run as three passes.
void Kernel::Impl::runDetector(KestleCompressorDetector& det, const KestleCompressorControls& c,
                               const float* input, float* gainDbOut, int n)
{
    float* level = scratch.work[0];
    float* targetDb = scratch.work[1];
    const float lc = c.levelCoef;
    float ms = det.meanSquare;
    if (c.detectorMode == kDetectRms) {
        for (int i = 0; i < n; ++i) {
            ms = KestleCompressorDetector::nextMeanSquare(ms, notNan(std::fabs(input[i])), lc);
            level[i] = ms;
        }
        for (int i = 0; i < n; ++i)
            level[i] = std::sqrt(level[i]);
    } else {
        for (int i = 0; i < n; ++i) {
            const float a = notNan(std::fabs(input[i]));
            ms = KestleCompressorDetector::nextMeanSquare(ms, a, lc);
            level[i] = a;
        }
    }
    det.meanSquare = ms;

    const GainCurve curve = GainCurve::from(c);
    for (int i = 0; i < n; ++i) {
        const float v = level[i] > 1e-9f ? level[i] : 1e-9f;
        targetDb[i] = curve.target(dsp::gainToDb(v));
    }

    KestleCompressorDetector local = det;
    for (int i = 0; i < n; ++i)
        gainDbOut[i] = local.step(targetDb[i], c);
    det = local;
}

// Feedback modes: each detector hears its own previous output, so everything from the
// level to the applied gain runs per sample. Fills scratch.applied; returns the lowest
// unboosted gain in dB.
void Kernel::Impl::runFeedbackDetectors(int channels, int mode, int n)
{
    Scratch& s = scratch;
    const bool activeA = mode != kDetectionSide;
    const bool activeB = channels == 2 && mode != kDetectionMid;
    const float h = stereoLink;
    const GainCurve curveA = GainCurve::from(controlsA);
    const GainCurve curveB = GainCurve::from(controlsB);
    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    const float* y1 = s.y[0];
    const float* y2 = channels == 2 ? s.y[1] : s.y[0];
    KestleCompressorDetector detA = detectorA;
    KestleCompressorDetector detB = detectorB;
    float p1 = feedback[0];
    float p2 = feedback[1];
    float minDb = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float pm = std::max(p1, p2);
        float eA = 0.0f;
        float eB = 0.0f;
        if (activeA) {
            const float fb = mode == kDetectionMid ? p1 : p1 * (1.0f - h) + pm * h;
            detA.meanSquare = KestleCompressorDetector::nextMeanSquare(
                detA.meanSquare, notNan(std::fabs(s.level[0][i])), controlsA.levelCoef);
            const float lev = notNan(std::fabs(fb));
            const float w = detA.step(curveA.target(dsp::gainToDb(lev > 1e-9f ? lev : 1e-9f)), controlsA);
            eA = mode == kDetectionSideBiased ? w * 0.5f : w;
        }
        if (activeB) {
            const float fb = mode == kDetectionSide ? p2 : pm * h + p2 * (1.0f - h);
            detB.meanSquare = KestleCompressorDetector::nextMeanSquare(
                detB.meanSquare, notNan(std::fabs(s.level[1][i])), controlsB.levelCoef);
            const float lev = notNan(std::fabs(fb));
            const float w = detB.step(curveB.target(dsp::gainToDb(lev > 1e-9f ? lev : 1e-9f)), controlsB);
            eB = mode == kDetectionMidBiased ? w * 0.5f : w;
        } else if (channels == 1) {
            eB = eA;
        }
        minDb = std::min(minDb, std::min(eA, eB));
        const float gA = dsp::dbToGain(boosted(eA, boost[i])) * makeup[i];
        const float gB = dsp::dbToGain(boosted(eB, boost[i])) * makeup[i];
        s.applied[0][i] = gA;
        s.applied[1][i] = gB;
        if (mode == kDetectionStereo) {
            p1 = notNan(std::fabs(gA * y1[i]));
            p2 = notNan(std::fabs(gB * y2[i]));
        } else {
            const float m = (y1[i] + y2[i]) * 0.5f;
            const float sd = (y1[i] - y2[i]) * 0.5f;
            p1 = notNan(std::fabs(gA * m));
            p2 = notNan(std::fabs(gB * sd));
        }
    }
    detectorA = detA;
    detectorB = detB;
    s.gainDb[0][0] = minDb;  // handed back to render
}

// [SECTION] render

void Kernel::Impl::render(const float* const* in, float* const* out, int channels, int offset,
                          int n, BlockMeters& meters)
{
    Scratch& s = scratch;
    smoothGains(n);
    // The detection modes need two channels.
    const int mode = channels == 2 ? detection : kDetectionStereo;

    // Input gain; NaN reads as silence.
    const float* inputGain = s.gain[kGainInput];
    for (int c = 0; c < channels; ++c) {
        const float* src = in[c] + offset;
        float* x = s.x[c];
        for (int i = 0; i < n; ++i)
            x[i] = notNan(src[i]) * inputGain[i];
        accumulate(x, n, meters.inPeak[c], meters.inSum[c]);
    }

    // Detector signals, filtered.
    float* d1 = s.d[0];
    float* d2 = s.d[1];
    if (channels == 2 && mode != kDetectionStereo) {
        for (int i = 0; i < n; ++i) {
            d1[i] = (s.x[0][i] + s.x[1][i]) * 0.5f;
            d2[i] = (s.x[0][i] - s.x[1][i]) * 0.5f;
        }
    } else {
        std::memcpy(d1, s.x[0], sizeof(float) * static_cast<size_t>(n));
        if (channels == 2)
            std::memcpy(d2, s.x[1], sizeof(float) * static_cast<size_t>(n));
    }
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
    if (channels == 1)
        std::memcpy(d2, d1, sizeof(float) * static_cast<size_t>(n));

    // Detector inputs: stereo link mixes levels before detection.
    const float h = stereoLink;
    float* levelA = s.level[0];
    float* levelB = s.level[1];
    for (int i = 0; i < n; ++i) {
        const float a1 = std::fabs(d1[i]);
        const float a2 = std::fabs(d2[i]);
        const float m = std::max(a1, a2);
        levelA[i] = mode == kDetectionMid ? a1 : a1 * (1.0f - h) + m * h;
        levelB[i] = mode == kDetectionSide ? a2 : m * h + a2 * (1.0f - h);
    }

    delayBlock(channels, n);

    const float* makeup = s.gain[kGainMakeup];
    const float* boost = s.gain[kGainBoost];
    float minDb = 0.0f;
    if (controlsA.detectorMode == kDetectFeedback) {
        runFeedbackDetectors(channels, mode, n);
        minDb = s.gainDb[0][0];
    } else {
        const bool activeA = mode != kDetectionSide;
        const bool activeB = channels == 2 && mode != kDetectionMid;
        float* eA = s.gainDb[0];
        float* eB = s.gainDb[1];
        if (activeA) {
            runDetector(detectorA, controlsA, levelA, eA, n);
            if (mode == kDetectionSideBiased) {
                for (int i = 0; i < n; ++i)
                    eA[i] *= 0.5f;  // square root of the linear gain
            }
        } else {
            std::fill(eA, eA + n, 0.0f);
        }
        if (activeB) {
            runDetector(detectorB, controlsB, levelB, eB, n);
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
            s.applied[0][i] = dsp::dbToGain(boosted(eA[i], boost[i])) * makeup[i];
            s.applied[1][i] = dsp::dbToGain(boosted(eB[i], boost[i])) * makeup[i];
        }
    }
    meters.gainMin = std::min(meters.gainMin, dsp::dbToGain(minDb));

    // Apply, mix and output.
    const float* y1 = s.y[0];
    const float* y2 = channels == 2 ? s.y[1] : s.y[0];
    const float* gA = s.applied[0];
    const float* gB = s.applied[1];
    const float* dry = s.gain[kGainDry];
    const float* dryMix = s.gain[kGainDryMix];
    const float* wet = s.gain[kGainWet];
    const float* outGain = s.gain[kGainOutput];
    float* o1 = out[0] + offset;
    float* o2 = channels == 2 ? out[1] + offset : s.work[0];
    if (listen) {
        // The filtered, undelayed detector signal, decoded to left/right; no gains.
        const bool ms = mode != kDetectionStereo;
        for (int i = 0; i < n; ++i) {
            const float m = mode == kDetectionSide ? 0.0f : d1[i];
            const float sd = mode == kDetectionMid ? 0.0f : d2[i];
            o1[i] = notNan(ms ? m + sd : d1[i]);
            o2[i] = notNan(ms ? m - sd : d2[i]);
        }
    } else if (mode == kDetectionStereo) {
        for (int i = 0; i < n; ++i) {
            const float w1 = gA[i] * y1[i];
            const float w2 = gB[i] * y2[i];
            o1[i] = notNan((y1[i] * dry[i] + (dryMix[i] * y1[i] + wet[i] * w1)) * outGain[i]);
            o2[i] = notNan((y2[i] * dry[i] + (dryMix[i] * y2[i] + wet[i] * w2)) * outGain[i]);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float m = (y1[i] + y2[i]) * 0.5f;
            const float sd = (y1[i] - y2[i]) * 0.5f;
            const float w1 = gA[i] * m + gB[i] * sd;
            const float w2 = gA[i] * m - gB[i] * sd;
            o1[i] = notNan((y1[i] * dry[i] + (dryMix[i] * y1[i] + wet[i] * w1)) * outGain[i]);
            o2[i] = notNan((y2[i] * dry[i] + (dryMix[i] * y2[i] + wet[i] * w2)) * outGain[i]);
        }
    }
    accumulate(o1, n, meters.outPeak[0], meters.outSum[0]);
    if (channels == 2)
        accumulate(o2, n, meters.outPeak[1], meters.outSum[1]);

    // Feedback levels of the last sample (the feedback detectors tracked them per sample).
    const int last = n - 1;
    if (mode == kDetectionStereo) {
        feedback[0] = notNan(std::fabs(gA[last] * y1[last]));
        feedback[1] = notNan(std::fabs(gB[last] * y2[last]));
    } else {
        const float m = (y1[last] + y2[last]) * 0.5f;
        const float sd = (y1[last] - y2[last]) * 0.5f;
        feedback[0] = notNan(std::fabs(gA[last] * m));
        feedback[1] = notNan(std::fabs(gB[last] * sd));
    }
}

// [SECTION] bypassed render

// The lookahead delay only, so the output keeps the latency the host was told. Samples
// are copied as they are, NaN included.
void Kernel::Impl::renderBypassed(const float* const* in, float* const* out, int channels, int offset,
                                  int n)
{
    for (int c = 0; c < channels; ++c)
        delayLine(delay[c].data(), delayLength, writeIndex, lookahead, in[c] + offset, out[c] + offset, n);
    writeIndex = static_cast<int>((static_cast<long long>(writeIndex) + n) % delayLength);
}

}  // namespace corvane::compressor
