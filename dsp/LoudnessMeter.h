// Momentary (400 ms) and short-term (3 s) loudness of the kernel's output, K-weighted in
// 100 ms steps. Runs on the audio thread; the two results are read from the editor thread.
#pragma once

#include <atomic>

namespace corvane::dsp {

class LoudnessMeter {
public:
    static constexpr float kNoValue = -200.0f;
    static constexpr int kRingSize = 30;

    LoudnessMeter() { prepare(48000.0); }

    // [audio thread, or while processing is stopped] Designs the filters and clears
    // everything; a non-positive rate counts as 48000.
    void prepare(double sampleRate);
    // [audio thread] right may be null (mono, not doubled).
    void process(const float* left, const float* right, int count);
    // [audio thread] The same inside a dsp::ScopedFlushDenormals the caller holds.
    void processFlushed(const float* left, const float* right, int count);

    // [any thread] LUFS, -200 = no value yet.
    float momentary() const { return momentary_.load(std::memory_order_relaxed); }
    float shortTerm() const { return shortTerm_.load(std::memory_order_relaxed); }
    int stepLength() const { return stepLength_; }

    // The AVX2/FMA copy of the filters runs where the processor has it. [tests, benchmarks,
    // while processing is stopped] Clearing it runs the baseline copy; asking for the AVX2
    // copy where the processor lacks it is ignored.
    void setFastPath(bool on) { fastPath_ = on && fastPathSupported(); }
    bool fastPath() const { return fastPath_; }
    // [tests] The sum of the unfinished step (after finishing a tail the AVX2 copy left for
    // the next call), and the mean square of a finished one (0 = the newest).
    double stepSum()
    {
        finishPendingTail();
        return stepSum_;
    }
    double stepMean(int back) const { return ring_[(ringIndex_ + 2 * kRingSize - 1 - back) % kRingSize]; }

private:
    struct Section {
        double b0, b1, b2, a1, a2;
    };

    void endStep();
    void clearStates();
    void processPortable(const float* left, const float* right, int count);
    void processStereo(const float* left, const float* right, int count);
    // right null: mono, the left channel run through both lanes and counted once.
    void processAvx2(const float* left, const float* right, int count);
    void finishTail();  // AVX2
    void finishPendingTail();
    static bool fastPathSupported();

    double sampleRate_ = 48000.0;
    Section shelf_{};
    Section highPass_{};
    // The four sections' states, shelf left and right then high-pass left and right (the
    // AVX2 copy's lanes, so it moves each state in one access).
    static constexpr int kShelf = 0, kHighPass = 2;
    alignas(32) double z1_[4]{};
    alignas(32) double z2_[4]{};
    // The AVX2 copy's coefficient rows in the same lanes (see LoudnessMeterAvx2.cpp), set
    // by prepare.
    alignas(32) double laneCoeffs_[5][4]{};
    int stepLength_ = 4800;
    double stepSum_ = 0.0;
    int stepCount_ = 0;
    double ring_[kRingSize]{};
    int ringIndex_ = 0;
    int ringFill_ = 0;
    // The AVX2 copy's ring of shelf outputs (left, right) on their way to the high-pass
    // lanes; between calls it holds a tail left for the next call, if tailPending_, and
    // tailMono_ says whether that call was mono.
    alignas(32) double lagRing_[16]{};
    bool tailPending_ = false;
    bool tailMono_ = false;
    // written on the audio thread / read on the editor thread
    std::atomic<float> momentary_{kNoValue};
    std::atomic<float> shortTerm_{kNoValue};
    bool fastPath_ = fastPathSupported();
};

}  // namespace corvane::dsp
