#include "dsp/MeterFeed.h"

#include <cmath>

namespace corvane::dsp {

float meterBallistics(float state, double sum, int n, double sampleRate)
{
    const float fs = static_cast<float>(sampleRate);
    const float alpha = 1.0f - std::exp(-static_cast<float>(n) / (0.3f * fs));
    if (!std::isfinite(state))
        state = 0.0f;
    return state + alpha * (static_cast<float>(sum / n) - state);
}

}  // namespace corvane::dsp

namespace corvane::compressor {

void QVKMidSideMeter::publish(const float* left, const float* right, int count, double sampleRate,
                              float gain)
{
    if (count <= 0 || !left)
        return;
    if (!right)
        right = left;
    float midMax = 0.0f;
    float sideMax = 0.0f;
    double midSum = 0.0;
    double sideSum = 0.0;
    for (int i = 0; i < count; ++i) {
        float mid = (left[i] + right[i]) * 0.5f;
        float side = (left[i] - right[i]) * 0.5f;
        // NaN would otherwise poison the averages for good; it counts as silence.
        mid = mid != mid ? 0.0f : mid;
        side = side != side ? 0.0f : side;
        const float am = std::fabs(mid);
        const float as = std::fabs(side);
        midMax = am > midMax ? am : midMax;
        sideMax = as > sideMax ? as : sideMax;
        midSum += static_cast<double>(mid) * mid;
        sideSum += static_cast<double>(side) * side;
    }
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;  // tau = 14400 samples
    const double g2 = static_cast<double>(gain) * gain;
    midState = dsp::meterBallistics(midState, g2 * midSum, count, fs);
    sideState = dsp::meterBallistics(sideState, g2 * sideSum, count, fs);
    midMeanSquare.store(midState, std::memory_order_relaxed);
    sideMeanSquare.store(sideState, std::memory_order_relaxed);
    dsp::atomicMax(midPeak, midMax * gain);
    dsp::atomicMax(sidePeak, sideMax * gain);
}

void MeterCells::fold(BlockMeters m, int channels, int n, double sampleRate)
{
    if (channels < 2) {
        m.inPeak[1] = m.inPeak[0];
        m.outPeak[1] = m.outPeak[0];
        m.inSum[1] = m.inSum[0];
        m.outSum[1] = m.outSum[0];
    }
    for (int c = 0; c < 2; ++c) {
        dsp::atomicMax(inPeak[c], m.inPeak[c]);
        dsp::atomicMax(outPeak[c], m.outPeak[c]);
    }
    if (n > 0) {
        for (int c = 0; c < 2; ++c) {
            inState[c] = dsp::meterBallistics(inState[c], m.inSum[c], n, sampleRate);
            outState[c] = dsp::meterBallistics(outState[c], m.outSum[c], n, sampleRate);
            inMeanSquare[c].store(inState[c], std::memory_order_relaxed);
            outMeanSquare[c].store(outState[c], std::memory_order_relaxed);
        }
    }
    const float g = m.gainMin;
    const float db = g > 0.000001f ? 20.0f * std::log10(g) : -120.0f;
    dsp::atomicMin(minGainDb, db);
    blocks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace corvane::compressor
