// A slow reference of the kernel, written straight from the plain formulas (std::log10,
// std::pow, std::exp, one sample at a time, no block passes): parameter hand-over at
// control blocks of 32 samples counted from the start of each call (targets, ramps, the
// controls recomputed or the Opto release followed), bypass, and the signal path. The
// kernel's fast paths must agree with it, parameters held or automated.
//
// [SECTION] laws
// [SECTION] controls and detectors
// [SECTION] detector filters
// [SECTION] the reference kernel
#pragma once

#include "effect/ParamTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace corvane::compressor::oracle {

// [SECTION] laws

inline float coef(float ms, float fs)
{
    fs = fs < 1.0f ? 44100.0f : fs;
    const float c = 1.0f - std::exp(-1.0f / (ms * 0.001f * fs));
    return std::isnan(c) ? 1.0f : std::clamp(c, 0.0f, 1.0f);
}

// Target gain in dB of the static curve.
inline float curve(float level, float thr, float ratio, float knee, float range)
{
    const float k = std::max(0.0f, knee);
    const float r = std::max(1.0f, ratio);
    const float s = r >= 100.0f ? -1.0f : 1.0f / r - 1.0f;
    const float over = level - thr;
    float g = 0.0f;
    if (k > 0.0f && -k < 2.0f * over && 2.0f * over < k)
        g = s * (over + k / 2.0f) * (over + k / 2.0f) / (2.0f * k);
    else if (2.0f * over >= k)
        g = s * over;
    if (std::isnan(g))
        g = 0.0f;
    return std::max(std::min(g, 0.0f), range < 0.0f ? 0.0f : -range);
}

// [SECTION] controls and detectors

struct Controls {
    float att, rel, fast, slow, lvl, thr, ratio, knee, range;
    int mode, autoRel, hold;
};

struct Detector {
    float gainDb = 0, ms = 0;
    int holdLeft = 0, age = 0;
    // The gain sat on the Range floor with a hold or the program-dependent release running.
    // There the target stays put, and whether the gain lands on it or stops an ulp above
    // (one more attack step, reloading the hold, counting the age) depends on the form of
    // the step's rounding: the kernel's forms differ, so comparisons stop here.
    bool pinned = false;

    float next(float x, float y, const Controls& c)
    {
        float a = std::fabs(x);
        if (std::isnan(a))
            a = 0;
        ms = std::max(0.0f, ms + (a * a - ms) * c.lvl);
        float level = c.mode == 0 ? std::sqrt(ms) : (c.mode == 1 ? std::fabs(y) : a);
        if (std::isnan(level))
            level = 0;
        const float L = 20.0f * std::log10(std::max(1e-9f, level));
        const float t = curve(L, c.thr, c.ratio, c.knee, c.range);
        float w = gainDb;
        if (w > t) {
            w += (t - w) * c.att;
            holdLeft = c.hold;
            if (age <= (1 << 30) - 1)
                ++age;
        } else if (holdLeft > 0) {
            --holdLeft;
            if (age <= (1 << 30) - 1)
                ++age;
        } else {
            const float q = c.autoRel ? c.fast + (c.slow - c.fast) * std::min(1.0f, age / 19200.0f) : c.rel;
            w += (t - w) * q;
            if (w > -0.05f)
                age = 0;
        }
        if ((c.hold > 0 || holdLeft > 0 || c.autoRel) && c.range > 0 && std::fabs(w + c.range) < 1e-3f)
            pinned = true;
        if (w > 0 || std::isnan(w))
            w = 0;
        else if (w < -240)
            w = -240;
        else if (w > -1e-12f && w < 0)
            w = 0;
        gainDb = w;
        const float g = std::pow(10.0f, w / 20.0f);
        return std::isnan(g) ? 1.0f : g;
    }
};

// [SECTION] detector filters

struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        // The kernel's rule for an infinite sample: NaN in both states (the plain form
        // leaves one of them infinite for some coefficient signs).
        if (std::isinf(x))
            z1 = z2 = std::numeric_limits<double>::quiet_NaN();
        if (std::fabs(z1) < 1e-30)
            z1 = 0;
        if (std::fabs(z2) < 1e-30)
            z2 = 0;
        return y;
    }
    void design(double f, double fs, bool hp)
    {
        f = std::clamp(f, 10.0, 0.45 * fs);
        const double w = 2 * std::numbers::pi * f / fs, c = std::cos(w), al = std::sin(w) / std::sqrt(2.0);
        const double a0 = 1 + al;
        b0 = (hp ? (1 + c) : (1 - c)) / 2 / a0;
        b1 = hp ? -(1 + c) / a0 : (1 - c) / a0;
        b2 = b0;
        a1 = -2 * c / a0;
        a2 = (1 - al) / a0;
    }
};

// [SECTION] the reference kernel

struct Reference {
    float v[27] = {};  // the working values
    float target[27] = {};
    uint32_t dirty = 0;
    float rampStep[27] = {};
    int rampLeft[27] = {};
    bool bypass = false;
    float fs = 48000;
    Controls A{}, B{};
    Detector dA, dB;
    float releaseMs = 0;
    bool opto = false;
    float gCur[7] = {}, gTgt[7] = {};
    float smooth = 0;
    int la = 0, L = 0, w = 0;
    std::vector<float> line[2];
    float fb[2] = {0, 0};
    Section hp[2], lp[2];
    bool hpOn = false, lpOn = false, listen = false;
    float link = 1;
    int det = 0;

    // As the kernel stands right after prepare with these working values.
    explicit Reference(const float* values, double rate, int maxBlock)
    {
        std::copy(values, values + 27, v);
        std::copy(values, values + 27, target);
        fs = static_cast<float>(rate);
        L = maxBlock + static_cast<int>(0.02 * rate + 0.5) + 1;
        line[0].assign(L, 0.0f);
        line[1].assign(L, 0.0f);
        smooth = 1.0f - std::exp(-1.0f / (0.005f * fs));
        controls(true);
    }

    static const ZRCompressorParamInfo* row(unsigned a) { return a < 27 ? ZRCompressorParamInfoForAddress(a) : nullptr; }
    static float clamped(const ZRCompressorParamInfo* r, float value)
    {
        return std::clamp(std::isnan(value) ? r->defaultValue : value, r->minValue, r->maxValue);
    }

    void setParameter(unsigned a, float value)
    {
        if (const ZRCompressorParamInfo* r = row(a)) {
            target[a] = clamped(r, value);
            dirty |= 1u << a;
        }
    }

    void rampParameter(unsigned a, float value, unsigned samples)
    {
        const ZRCompressorParamInfo* r = row(a);
        if (!r)
            return;
        target[a] = clamped(r, value);
        dirty &= ~(1u << a);
        if (samples > 0 && r->stepCount == 0) {
            rampStep[a] = (target[a] - v[a]) / static_cast<float>(samples);
            rampLeft[a] = static_cast<int>(std::min(samples, 0x7FFFFFFFu));
        } else {
            v[a] = target[a];
            rampLeft[a] = 0;
            stale = true;
        }
    }

    // The take-over at the start of a control block of n samples; true when a working
    // value changed.
    bool takeOver(int n)
    {
        bool changed = stale;
        stale = false;
        const uint32_t mask = dirty;
        dirty = 0;
        for (unsigned a = 0; a < 27; ++a) {
            if (mask & (1u << a)) {
                rampLeft[a] = 0;
            } else if (rampLeft[a] > 0) {
                const int r = rampLeft[a], k = std::min(n, r);
                float x = v[a] + static_cast<float>(k) * rampStep[a];
                rampLeft[a] = r - k;
                if (r <= n)
                    x = target[a];
                const ZRCompressorParamInfo* info = row(a);
                v[a] = !info ? 0.0f : std::isnan(x) ? info->defaultValue : std::clamp(x, info->minValue, info->maxValue);
                changed = true;
                continue;
            }
            if (!(v[a] == target[a])) {
                v[a] = target[a];
                changed = true;
            }
        }
        return changed;
    }
    bool stale = false;

    void optoUpdate()
    {
        Controls* cs[2] = {&A, &B};
        const Detector* ds[2] = {&dA, &dB};
        for (int i = 0; i < 2; ++i) {
            const float u = ds[i]->gainDb / -12.0f;
            const float T = releaseMs * (u < 1 ? 0.5f + 1.5f * u : 2.0f);
            cs[i]->rel = coef(std::max(0.01f, T), fs);
            cs[i]->fast = coef(std::max(0.01f, T / 4), fs);
            cs[i]->slow = coef(std::max(0.01f, 3 * T), fs);
        }
    }

    void controls(bool snap)
    {
        static const int modes[8] = {0, 1, 2, 0, 0, 1, 0, 2};
        static const float attF[8] = {1, 1, 0.25f, 1, 1, 2, 2, 0.25f};
        static const float relF[8] = {1, 1, 1, 1, 1, 1, 1, 0.5f};
        static const float win[8] = {10, 10, 10, 5, 3, 10, 20, 10};
        const int st = std::clamp(static_cast<int>(v[12] + 0.5f), 0, 7);
        float ratio = v[1], knee = v[4];
        if (st == 3)
            knee = std::min(knee + 12, 72.0f);
        if (st == 4 || st == 5)
            knee = std::max(knee, 6.0f);
        if (st == 6)
            knee = std::max(knee, 12.0f);
        if (st == 7)
            ratio = std::max(ratio, 4.0f);
        const float att = v[2] * attF[st];
        releaseMs = v[3] * relF[st];
        A = Controls{coef(std::max(0.01f, att), fs), coef(std::max(0.01f, releaseMs), fs),
                     coef(std::max(0.01f, releaseMs / 4), fs), coef(std::max(0.01f, 3 * releaseMs), fs),
                     coef(win[st], fs), v[0], ratio, knee, v[9], modes[st],
                     (st == 3 || st == 4 || st == 5 || v[13] >= 0.5f) ? 1 : 0,
                     static_cast<int>(v[10] / 1000 * fs + 0.5f)};
        B = A;
        opto = st == 6;
        if (opto)
            optoUpdate();
        const float makeup = v[14] >= 0.5f ? -curve(0.0f, v[0], ratio, knee, v[9]) : v[5];
        gTgt[0] = std::pow(10.0f, v[7] / 20);
        gTgt[1] = std::pow(10.0f, makeup / 20);
        gTgt[2] = std::pow(10.0f, v[8] / 20);
        const float m = v[6] * 0.01f;
        gTgt[3] = std::min(1.0f, m);
        gTgt[4] = 1 - gTgt[3];
        gTgt[5] = v[15] <= -59.99f ? 0.0f : std::pow(10.0f, v[15] / 20);
        gTgt[6] = std::max(1.0f, m);
        if (snap)
            std::copy(gTgt, gTgt + 7, gCur);
        la = std::clamp(static_cast<int>(fs * v[11] / 1000 + 0.5f), 0, L - 1);
        // A filter switched on starts from silence.
        const bool hp1 = v[20] >= 0.5f, lp1 = v[22] >= 0.5f;
        for (int c = 0; c < 2; ++c) {
            if (hp1 && !hpOn)
                hp[c].z1 = hp[c].z2 = 0;
            if (lp1 && !lpOn)
                lp[c].z1 = lp[c].z2 = 0;
            hp[c].design(v[21], fs, true);
            lp[c].design(v[23], fs, false);
        }
        hpOn = hp1;
        lpOn = lp1;
        listen = v[24] >= 0.5f;
        link = v[25] * 0.01f;
        det = std::clamp(static_cast<int>(v[26] + 0.5f), 0, 4);
    }

    void sample(const float* in, float* out, int ch)
    {
        for (int g = 0; g < 7; ++g)
            gCur[g] += (gTgt[g] - gCur[g]) * smooth;
        const int mode = ch == 2 ? det : 0;
        float x[2] = {0, 0};
        for (int c = 0; c < ch; ++c)
            x[c] = (std::isnan(in[c]) ? 0.0f : in[c]) * gCur[0];
        float d1 = x[0], d2 = x[1];
        if (mode != 0) {
            const float m = (d1 + d2) / 2, s = (d1 - d2) / 2;
            d1 = m;
            d2 = s;
        }
        if (hpOn) {
            d1 = static_cast<float>(hp[0].run(d1));
            if (ch == 2)
                d2 = static_cast<float>(hp[1].run(d2));
        }
        if (lpOn) {
            d1 = static_cast<float>(lp[0].run(d1));
            if (ch == 2)
                d2 = static_cast<float>(lp[1].run(d2));
        }
        if (ch == 1)
            d2 = d1;
        const float a1 = std::fabs(d1), a2 = std::fabs(d2), m = std::max(a1, a2);
        const float p1 = fb[0], p2 = fb[1], pm = std::max(p1, p2), H = link;
        float gA = 1, gB = 1;
        if (mode == 2) {
            gB = dB.next(a2, p2, B);
        } else if (mode == 1) {
            gA = dA.next(a1, p1, A);
        } else {
            gA = dA.next(a1 * (1 - H) + m * H, p1 * (1 - H) + pm * H, A);
            gB = ch == 2 ? dB.next(m * H + a2 * (1 - H), pm * H + p2 * (1 - H), B) : gA;
            if (mode == 4)
                gA = std::sqrt(gA);
            if (mode == 3)
                gB = std::sqrt(gB);
        }
        gainMin = std::min({gainMin, gA, gB});
        const float b = gCur[6];
        if (gA < 1 && b > 1.0001f)
            gA = std::exp(std::log(std::max(1e-9f, gA)) * b);
        if (gB < 1 && b > 1.0001f)
            gB = std::exp(std::log(std::max(1e-9f, gB)) * b);
        float y[2] = {0.0f, 0.0f};
        for (int c = 0; c < ch; ++c) {
            line[c][w] = x[c];
            int r = w - la;
            if (r < 0)
                r += L;
            y[c] = la > 0 ? line[c][r] : x[c];
        }
        if (ch == 1)
            y[1] = y[0];
        const float G = gCur[1];
        const float ga = gA * G, gb = gB * G;
        float wv[2];
        if (mode == 0) {
            wv[0] = ga * y[0];
            wv[1] = gb * y[1];
            fb[0] = std::fabs(wv[0]);
            fb[1] = std::fabs(wv[1]);
        } else {
            const float M = (y[0] + y[1]) / 2, S = (y[0] - y[1]) / 2;
            fb[0] = std::fabs(ga * M);
            fb[1] = std::fabs(gb * S);
            wv[0] = ga * M + gb * S;
            wv[1] = ga * M - gb * S;
        }
        for (float& f : fb)
            if (std::isnan(f))
                f = 0;
        for (int c = 0; c < ch; ++c) {
            float o;
            if (listen) {
                const float mm = mode == 2 ? 0.0f : d1, ss = mode == 1 ? 0.0f : d2;
                o = mode == 0 ? (c == 0 ? d1 : d2) : (c == 0 ? mm + ss : mm - ss);
                scale[c] = mode == 0 ? std::fabs(o) : std::fabs(mm) + std::fabs(ss);
            } else {
                o = (y[c] * gCur[5] + (gCur[4] * y[c] + gCur[3] * wv[c])) * gCur[2];
                const float wet = mode == 0 ? std::fabs(wv[c]) : fb[0] + fb[1];
                scale[c] = (std::fabs(y[c] * gCur[5]) + std::fabs(gCur[4] * y[c]) + std::fabs(gCur[3]) * wet) * gCur[2];
            }
            out[c] = std::isnan(o) ? 0.0f : o;
        }
        w = w + 1 == L ? 0 : w + 1;
    }

    // Bypassed: the lookahead delay only, samples copied as they are.
    void bypassSample(const float* in, float* out, int ch)
    {
        for (int c = 0; c < ch; ++c) {
            line[c][w] = in[c];
            int r = w - la;
            if (r < 0)
                r += L;
            out[c] = la > 0 ? line[c][r] : in[c];
            scale[c] = std::fabs(out[c]);
        }
        w = w + 1 == L ? 0 : w + 1;
    }

    // Per output sample: the sum of the magnitudes of the terms it adds up, the scale that
    // rounding differences in the terms are measured against.
    float scale[2] = {0, 0};

    // Control blocks of 32 counted from the start of the call, as the kernel cuts them.
    // scales, when given, receives each output sample's scale.
    void process(const float* const* in, float* const* out, int ch, int frames, float* const* scales = nullptr)
    {
        const bool bypassed = bypass;
        for (int start = 0; start < frames; start += 32) {
            const int n = std::min(32, frames - start);
            if (takeOver(n))
                controls(false);
            else if (opto)
                optoUpdate();
            for (int i = start; i < start + n; ++i) {
                float si[2] = {in[0][i], ch == 2 ? in[1][i] : 0.0f}, so[2];
                if (bypassed)
                    bypassSample(si, so, ch);
                else
                    sample(si, so, ch);
                out[0][i] = so[0];
                if (ch == 2)
                    out[1][i] = so[1];
                if (scales) {
                    scales[0][i] = scale[0];
                    scales[1][i] = scale[1];
                }
            }
            // An infinite detector sample would leave NaN in a running filter for good; the
            // kernel clears such states at the end of the control block.
            for (Section* q : {&hp[0], &hp[1], &lp[0], &lp[1]}) {
                if (!bypassed && (!std::isfinite(q->z1) || !std::isfinite(q->z2)))
                    q->z1 = q->z2 = 0;
            }
        }
    }

    float gainMin = 1;
};

}  // namespace corvane::compressor::oracle
