// The compressor's audio engine. Parameters are handed in from any thread through atomic
// targets; the audio thread takes them over at control-block boundaries (at most every
// 32 samples). Meters are folded into atomic cells and drained by the editor.
#pragma once

#include <cstdint>
#include <memory>

namespace corvane::compressor {

// One drain of the kernel's meter cells. Levels are linear, gain in dB, loudness in LUFS
// (-200 = no value). blocks counts the non-bypassed process calls since the previous drain:
// one per host block, or one per piece where the binding splits a block at parameter events.
struct MeterSnapshot {
    float inPeak[2];
    float outPeak[2];
    float inRms[2];
    float outRms[2];
    float minGainDb;
    float momentary;
    float shortTerm;
    uint32_t blocks;
    float inMidPeak;
    float inSidePeak;
    float outMidPeak;
    float outSidePeak;
    float inMidRms;
    float inSideRms;
    float outMidRms;
    float outSideRms;
};

class Kernel {
public:
    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // [main thread, audio stopped] Allocates the delay lines; channels is not used.
    void prepare(double sampleRate, int channels, int maxBlock);
    // [main thread, audio stopped] Clears all audio state, keeps parameters.
    void reset();

    // [any thread] NaN becomes the default, then clamped; returns the stored value.
    // Unknown addresses are ignored and the value is returned unchanged.
    float setParameter(unsigned address, float value);
    // [audio thread, or while processing is stopped]
    void rampParameter(unsigned address, float value, unsigned samples);

    void setBypass(bool bypass);  // [any thread]
    bool bypass() const;          // [any thread]
    // [any thread] From the last Lookahead target, so it follows a change at once.
    int latencySamples() const;
    double sampleRate() const;

    // [audio thread] channels >= 2 processes two, anything less one. No allocation,
    // no lock, no system call.
    void process(const float* const* in, float* const* out, int channels, int frames);
    // [audio thread] The same for a caller that holds dsp::ScopedFlushDenormals around the
    // call: the floating-point modes are neither read nor set here.
    void processFlushed(const float* const* in, float* const* out, int channels, int frames);

    // [editor thread] Drains peaks, minimum gain and block count; reads RMS and loudness.
    MeterSnapshot readMeters();

    struct Impl;
    // Tests and benchmarks only: the engine's internals (dsp/KernelImpl.h).
    Impl& internals() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::compressor
