// Kernel frame: parameter hand-over, control blocks, prepare / reset, bypass, latency,
// meter drain.
#include "dsp/Kernel.h"

#include "dsp/FlushDenormals.h"
#include "dsp/KernelImpl.h"

#include <cmath>

namespace corvane::compressor {

// The parameter, bypass and latency hand-over between threads rests on these atomics. A platform
// where one of them would fall back to a lock fails to build here, because a lock could make the
// audio thread wait for another thread.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

Kernel::Impl::Impl()
{
    // The parameter table is copied into flat arrays indexed by address, so later range checks
    // need no table lookup. An address without a row gets a range and default of 0, and
    // setParameter and rampParameter turn it away through hasRow.
    for (unsigned a = 0; a < kAddressCount; ++a) {
        const ZRCompressorParamInfo* row = ZRCompressorParamInfoForAddress(a);
        hasRow[a] = row != nullptr;
        continuous[a] = row && row->stepCount == 0;
        rowMin[a] = row ? row->minValue : 0.0f;
        rowMax[a] = row ? row->maxValue : 0.0f;
        rowDefault[a] = row ? row->defaultValue : 0.0f;
        target[a].store(rowDefault[a], std::memory_order_relaxed);
        current[a] = rowDefault[a];
        rampStep[a] = 0.0f;
        rampRemaining[a] = 0;
    }
    // Sized for the defaults so that processing before the first prepare is safe.
    allocateDelay(delayLengthFor(sampleRate, maxBlock));
}

bool Kernel::Impl::avx2Supported()
{
#if CORVANE_HAS_AVX2_PATH
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// maxBlock + 20 ms + 1 samples. Absurd rates or block sizes from a host must not overflow
// the int arithmetic; the length is capped far above any real configuration.
int Kernel::Impl::delayLengthFor(double rate, int block)
{
    // For 48000 Hz and blocks of 512 this is 512 + 960 + 1 = 1473. The sum stays in double until
    // it has passed the comparison, so the cast to int cannot overflow; an infinite or NaN length
    // fails the comparison and gets the cap.
    const double length = static_cast<double>(block) + std::floor(0.02 * rate + 0.5) + 1.0;
    return length < static_cast<double>(kMaxDelayLength) ? static_cast<int>(length) : kMaxDelayLength;
}

void Kernel::Impl::allocateDelay(int length)
{
    for (auto& line : delay)
        line.assign(static_cast<size_t>(length), 0.0f);
    delayLength = length;
    // A line of this length can delay by at most length - 1 samples. computeControls clamps
    // lookahead to the same bound, so the reported latency and the applied delay agree.
    latencyLimit.store(length - 1, std::memory_order_relaxed);
}

void Kernel::Impl::clearSignalState()
{
    detectorA = KestleCompressorDetector{};
    detectorB = KestleCompressorDetector{};
    for (auto& line : delay)
        std::fill(line.begin(), line.end(), 0.0f);
    feedback[0] = feedback[1] = 0.0f;
    for (int c = 0; c < 2; ++c) {
        highPass[c].z1 = highPass[c].z2 = 0.0;
        lowPass[c].z1 = lowPass[c].z2 = 0.0;
    }
    writeIndex = 0;
    // With the controls marked invalid, the next computeControls recomputes everything instead of
    // relying on changedParams. prepare and reset both depend on this.
    controlsValid = false;
    gainsSettled = false;
}

// Moves running ramps on by n samples, adopts the other targets and returns whether the controls
// need recomputing. With n = 0, as in prepare and reset, a running ramp keeps its position.
bool Kernel::Impl::updateParameters(int n)
{
    bool changed = !controlsValid;
    // Nothing dirty and no ramp running means every current value equals its target
    // (rampParameter sets current itself when it starts no ramp).
    if (!changed && rampsActive == 0 && dirty.load(std::memory_order_relaxed) == 0)
        return false;
    // The acquire pairs with the release in setParameter, so a bit seen here guarantees that its
    // target is visible too. A bit set after the exchange stays for the next control block.
    const uint32_t mask = dirty.exchange(0, std::memory_order_acquire);
    // Recounted from scratch on each pass, because rampParameter also increments it when it
    // restarts a ramp that is already running.
    rampsActive = 0;
    for (unsigned a = 0; a < kAddressCount; ++a) {
        const float t = target[a].load(std::memory_order_relaxed);
        // A dirty bit means setParameter was called after the ramp was set up, so the ramp is
        // dropped and the code below jumps to the target.
        if (mask & (1u << a)) {
            rampRemaining[a] = 0;
        } else if (rampRemaining[a] > 0) {
            const int32_t r = rampRemaining[a];
            const int32_t k = n < r ? n : r;
            // From 0 to 10 over 80 samples the step is 0.125, so blocks of 32 give 4, then 8. With
            // 16 samples left the third block takes the target itself, so rounding in the steps
            // leaves no residue.
            float v = current[a] + static_cast<float>(k) * rampStep[a];
            rampRemaining[a] = r - k;
            if (r <= n)
                v = t;
            if (!hasRow[a])
                v = 0.0f;
            else if (std::isnan(v))
                v = rowDefault[a];
            else
                v = v < rowMin[a] ? rowMin[a] : (v > rowMax[a] ? rowMax[a] : v);
            // The bits accumulate until computeControls clears them, and tell it which
            // coefficients and gains to recompute.
            changedParams |= current[a] != v ? 1u << a : 0u;
            current[a] = v;
            rampsActive += rampRemaining[a] > 0 ? 1 : 0;
            changed = true;
            continue;
        }
        if (current[a] != t) {  // also true when either is NaN
            current[a] = t;
            changedParams |= 1u << a;
            changed = true;
        }
    }
    return changed;
}

Kernel::Kernel() : impl_(std::make_unique<Impl>()) {}

Kernel::~Kernel() = default;

void Kernel::prepare(double sampleRate, int, int maxBlock)
{
    Impl& k = *impl_;
    k.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    k.maxBlock = maxBlock < 1 ? 1 : maxBlock;
    // Must come before computeControls, which clamps lookahead to delayLength - 1.
    k.allocateDelay(Impl::delayLengthFor(k.sampleRate, k.maxBlock));
    k.latencyRate.store(static_cast<float>(k.sampleRate), std::memory_order_relaxed);

    const float fs = static_cast<float>(k.sampleRate);
    // One-pole coefficient for a 5 ms time constant: at 48 kHz, 1 - exp(-1/240), about 0.0042 of
    // the remaining distance per sample.
    float coeff = fs < 1.0f ? 0.00452488661f : 1.0f - std::exp(-1.0f / (0.005f * fs));
    coeff = std::isnan(coeff) ? 1.0f : coeff;
    k.smoothCoeff = coeff < 0.0f ? 0.0f : (coeff > 1.0f ? 1.0f : coeff);

    k.loudness.prepare(k.sampleRate);
    k.clearSignalState();
    k.updateParameters(0);
    // Snapping puts the smoothed gains straight on their targets, so playback does not open with a
    // fade from old values.
    k.computeControls(true);
}

void Kernel::reset()
{
    Impl& k = *impl_;
    k.clearSignalState();
    k.updateParameters(0);
    k.computeControls(true);
}

float Kernel::setParameter(unsigned address, float value)
{
    Impl& k = *impl_;
    if (address >= kAddressCount || !k.hasRow[address])
        return value;
    // This has to precede the clamp: both range comparisons are false for NaN, so it would pass
    // through.
    if (std::isnan(value))
        value = k.rowDefault[address];
    value = value < k.rowMin[address] ? k.rowMin[address] : (value > k.rowMax[address] ? k.rowMax[address] : value);
    k.target[address].store(value, std::memory_order_relaxed);
    // Set after the target is stored; in the other order the audio thread could consume the bit
    // and still read the old value.
    k.dirty.fetch_or(1u << address, std::memory_order_release);
    return value;
}

void Kernel::rampParameter(unsigned address, float value, unsigned samples)
{
    Impl& k = *impl_;
    if (address >= kAddressCount || !k.hasRow[address])
        return;
    if (std::isnan(value))
        value = k.rowDefault[address];
    value = value < k.rowMin[address] ? k.rowMin[address] : (value > k.rowMax[address] ? k.rowMax[address] : value);
    k.target[address].store(value, std::memory_order_relaxed);
    // A bit left by an earlier setParameter would cancel this ramp at the next control block.
    k.dirty.fetch_and(~(1u << address), std::memory_order_acq_rel);
    if (samples > 0 && k.continuous[address]) {
        // The step starts from the current value, not the previous target, so a new ramp begun in
        // the middle of another continues without a jump.
        k.rampStep[address] = (value - k.current[address]) / static_cast<float>(samples);
        k.rampRemaining[address] = static_cast<int32_t>(samples > 0x7FFFFFFFu ? 0x7FFFFFFFu : samples);
        ++k.rampsActive;
    } else {
        k.current[address] = value;
        k.rampRemaining[address] = 0;
        // current already equals the target here, so updateParameters would find no difference;
        // invalid controls force the recomputation.
        k.controlsValid = false;
    }
}

void Kernel::setBypass(bool bypass)
{
    impl_->bypass.exchange(bypass, std::memory_order_relaxed);
}

bool Kernel::bypass() const
{
    return impl_->bypass.load(std::memory_order_relaxed);
}

int Kernel::latencySamples() const
{
    const Impl& k = *impl_;
    const float fs = k.latencyRate.load(std::memory_order_relaxed);
    const int limit = k.latencyLimit.load(std::memory_order_relaxed);
    // Same rounding as in computeControls: 5 ms at 48 kHz gives 240 samples. It reads the target,
    // so during a Lookahead ramp it reports the end value.
    int samples = static_cast<int>(fs * k.target[kLookaheadId].load(std::memory_order_relaxed) / 1000.0f + 0.5f);
    samples = samples < limit ? samples : limit;
    return samples < 0 ? 0 : samples;
}

double Kernel::sampleRate() const
{
    return impl_->sampleRate;
}

void Kernel::process(const float* const* in, float* const* out, int channels, int frames)
{
    const dsp::ScopedFlushDenormals flushDenormals;
    processFlushed(in, out, channels, frames);
}

void Kernel::processFlushed(const float* const* in, float* const* out, int channels, int frames)
{
    Impl& k = *impl_;
    if (frames < 0)
        frames = 0;
    const int ch = channels >= 2 ? 2 : 1;
    // A host may send empty calls with no buffers; any other call without its buffers is
    // refused rather than read.
    if (frames > 0 && (!in || !out || channels < 1 || !in[0] || !out[0] || (ch == 2 && (!in[1] || !out[1]))))
        return;

    // Read once, so a switch made during the call takes effect at the next one.
    const bool bypassed = k.bypass.load(std::memory_order_relaxed);
    if (bypassed) {
        // Bypassed audio still goes through beginControlBlock in the same pieces, but the return
        // below skips the meters and loudness.
        for (int offset = 0; offset < frames; offset += kControlBlock) {
            const int n = frames - offset < kControlBlock ? frames - offset : kControlBlock;
            k.beginControlBlock(n);
            k.renderBypassed(in, out, ch, offset, n);
        }
        return;
    }

    // The input meter's gain, recomputed only when the Input Gain target moved.
    const float inputGainDb = k.target[kInputGainId].load(std::memory_order_relaxed);
    // Written as a negated equality so that a NaN in the cache also counts as different.
    if (!(inputGainDb == k.meterGainDb)) {
        k.meterGainDb = inputGainDb;
        k.meterGain = std::pow(10.0f, inputGainDb / 20.0f);
    }
    const float inputGain = k.meterGain;
    BlockMeters acc;
#if CORVANE_HAS_AVX2_PATH
    if (k.avx2Path) {
        // The render path gathers the meter sums block by block; the call ends with one fold.
        for (int offset = 0; offset < frames; offset += kControlBlock) {
            const int n = frames - offset < kControlBlock ? frames - offset : kControlBlock;
            k.beginControlBlock(n);
            k.renderAvx2(in, out, ch, offset, n, acc);
        }
        if (frames > 0)
            k.loudness.processFlushed(out[0], ch == 2 ? out[1] : nullptr, frames);
        k.meters.foldAvx2(acc, k.inMidSide, k.outMidSide, out, ch, frames, k.sampleRate, inputGain);
        return;
    }
#endif
    // The input is measured before rendering, while it is still intact if the caller passes the
    // same buffers for input and output.
    if (frames > 0)
        k.inMidSide.publish(in[0], ch == 2 ? in[1] : nullptr, frames, k.sampleRate, inputGain);
    for (int offset = 0; offset < frames; offset += kControlBlock) {
        // A call of 100 frames is rendered as 32, 32, 32 and 4.
        const int n = frames - offset < kControlBlock ? frames - offset : kControlBlock;
        k.beginControlBlock(n);
        k.render(in, out, ch, offset, n, acc);
    }
    if (frames > 0) {
        k.loudness.processFlushed(out[0], ch == 2 ? out[1] : nullptr, frames);
        for (int c = 0; c < ch; ++c)
            dsp::peakAndSumOfSquares(out[c], frames, acc.outPeak[c], acc.outSum[c]);
        k.outMidSide.publish(out[0], ch == 2 ? out[1] : nullptr, frames, k.sampleRate, 1.0f);
    }
    k.meters.fold(acc, ch, frames, k.sampleRate);
}

// Each cell is read by its own relaxed operation, so one snapshot can mix values from neighbouring
// process calls. Peaks are reset as they are read, so a second reader would take them away from
// the first.
MeterSnapshot Kernel::readMeters()
{
    Impl& k = *impl_;
    MeterCells& m = k.meters;
    MeterSnapshot s{};
    for (int c = 0; c < 2; ++c) {
        s.inPeak[c] = m.inPeak[c].exchange(0.0f, std::memory_order_relaxed);
        s.outPeak[c] = m.outPeak[c].exchange(0.0f, std::memory_order_relaxed);
        // The cells hold mean squares, which leaves the square root to the editor thread. They are
        // loaded without a reset, so a drain with no new audio repeats the last RMS.
        s.inRms[c] = std::sqrt(m.inMeanSquare[c].load(std::memory_order_relaxed));
        s.outRms[c] = std::sqrt(m.outMeanSquare[c].load(std::memory_order_relaxed));
    }
    // The reset value 0 dB means no reduction.
    s.minGainDb = m.minGainDb.exchange(0.0f, std::memory_order_relaxed);
    s.momentary = k.loudness.momentary();
    s.shortTerm = k.loudness.shortTerm();
    s.blocks = m.blocks.exchange(0, std::memory_order_relaxed);
    s.inMidPeak = k.inMidSide.midPeak.exchange(0.0f, std::memory_order_relaxed);
    s.inSidePeak = k.inMidSide.sidePeak.exchange(0.0f, std::memory_order_relaxed);
    s.outMidPeak = k.outMidSide.midPeak.exchange(0.0f, std::memory_order_relaxed);
    s.outSidePeak = k.outMidSide.sidePeak.exchange(0.0f, std::memory_order_relaxed);
    s.inMidRms = std::sqrt(k.inMidSide.midMeanSquare.load(std::memory_order_relaxed));
    s.inSideRms = std::sqrt(k.inMidSide.sideMeanSquare.load(std::memory_order_relaxed));
    s.outMidRms = std::sqrt(k.outMidSide.midMeanSquare.load(std::memory_order_relaxed));
    s.outSideRms = std::sqrt(k.outMidSide.sideMeanSquare.load(std::memory_order_relaxed));
    return s;
}

}  // namespace corvane::compressor
