// Kernel internals, shared by the kernel's source files and reachable from tests through
// Kernel::internals(). Everything here belongs to the audio thread except where a member
// says otherwise.
#pragma once

#include "dsp/Detector.h"
#include "dsp/Kernel.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/MeterFeed.h"
#include "effect/ParamTable.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::compressor {

inline constexpr int kControlBlock = 32;

// A second copy of the render path for AVX2 and FMA (RenderAvx2.cpp), picked at run time;
// builds without SSE2 (the portable-path check) keep only the portable code. GCC and clang
// both build it.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define CORVANE_HAS_AVX2_PATH 1
#else
#define CORVANE_HAS_AVX2_PATH 0
#endif

// Transposed direct form II, a0 normalised to 1. Starts as pass-through.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

enum SmoothedGain : int {
    kGainInput,
    kGainMakeup,
    kGainOutput,
    kGainWet,
    kGainDryMix,
    kGainDry,
    kGainBoost,
    kGainCount,
};

enum Detection : int {
    kDetectionStereo = 0,
    kDetectionMid,
    kDetectionSide,
    kDetectionMidBiased,
    kDetectionSideBiased,
};

struct StyleRow {
    int32_t detectorMode;
    float attackFactor;
    float releaseFactor;
    float levelWindowMs;  // automatic release: styleForcesAutoRelease (effect/GainLaw.h)
    bool optoRelease;
};

const StyleRow& styleRow(int style);

// The gain computers' constants in the lanes the vector detector stages use, derived from
// controlsA and controlsB alone (Kernel::Impl::buildDetectorSetup). Pairs: lanes 0 and 1
// are A and B, 2 and 3 what the lane operations leave there (0, or 1 - 0); rows of eight:
// A in lanes 0 to 3, B in 4 to 7; scan rows: MeanSquareScan's four constant rows per gain
// computer.
struct DetectorSetup {
    StaticCurve curveA, curveB;
    bool alike;  // controlsA and controlsB bit for bit the same
    alignas(16) float thr[4], slope[4], knee[4], floor[4], kneeScale[4];
    alignas(16) float attack[4], release[4], fast[4], slow[4], attackKeep[4], releaseKeep[4], levelCoef[4];
    alignas(16) int32_t autoMask[4], holdSamples[4];
    alignas(32) float thr8[8], slope8[8], knee8[8], negKnee8[8], halfKnee8[8], kneeScale8[8], floor8[8];
    alignas(32) double scan[2][4][4];  // c, shift1, shift2, powers
};

struct Kernel::Impl {
    Impl();

    // [SECTION] parameter slots
    // written by any thread (setParameter) / taken over by the audio thread
    std::atomic<float> target[kAddressCount];
    std::atomic<uint32_t> dirty{0};
    float current[kAddressCount];
    float rampStep[kAddressCount];
    int32_t rampRemaining[kAddressCount];
    int rampsActive = 0;  // upper bound on running ramps; 0 lets a block skip the slot scan
    bool controlsValid = false;
    uint32_t changedParams = 0;  // addresses whose working value changed since the last computeControls
    // Row limits cached from the parameter table (immutable).
    bool hasRow[kAddressCount];
    bool continuous[kAddressCount];
    float rowMin[kAddressCount], rowMax[kAddressCount], rowDefault[kAddressCount];

    // [SECTION] engine configuration
    double sampleRate = 44100.0;  // written by prepare only
    int maxBlock = 4096;
    // Copies for latencySamples(), which any thread may call.
    std::atomic<float> latencyRate{44100.0f};
    std::atomic<int> latencyLimit{0};  // delay-line length - 1
    std::atomic<bool> bypass{false};

    // [SECTION] derived controls
    KestleCompressorControls controlsA{};
    KestleCompressorControls controlsB{};
    int style = kStyleClean;
    float releaseMs = 100.0f;  // after the style factor, for the Opto update
    bool optoRelease = false;
    float gainCurrent[kGainCount] = {};
    float gainTarget[kGainCount] = {};
    float smoothCoeff = 0.0f;
    int lookahead = 0;
    bool highPassOn = false;
    bool lowPassOn = false;
    bool listen = false;
    float stereoLink = 1.0f;
    int detection = kDetectionStereo;
    // Follows controlsA / controlsB: rebuilt wherever they change.
    DetectorSetup detectorSetup{};
    void buildDetectorSetup();

    // [SECTION] signal state
    KestleCompressorDetector detectorA{};
    KestleCompressorDetector detectorB{};
    std::vector<float> delay[2];
    int delayLength = 0;
    int writeIndex = 0;
    float feedback[2] = {0.0f, 0.0f};
    Biquad highPass[2];
    Biquad lowPass[2];

    // [SECTION] meters
    MeterCells meters;
    QVKMidSideMeter inMidSide;
    QVKMidSideMeter outMidSide;
    dsp::LoudnessMeter loudness;
    float meterGainDb = std::numeric_limits<float>::quiet_NaN();  // Input Gain behind meterGain
    float meterGain = 1.0f;  // the input mid/side meter's gain

    // [SECTION] per-control-block scratch (no allocation on the audio thread)
    // Rows are 32-byte aligned for the eight-lane loads and stores.
    struct Scratch {
        alignas(32) float gain[kGainCount][kControlBlock];
        alignas(32) float x[2][kControlBlock];  // input after input gain
        alignas(32) float d[2][kControlBlock];  // detector signal (filtered)
        alignas(32) float y[2][kControlBlock];  // delayed audio, where there is lookahead
        const float* delayed[2];  // the delayed audio of this block: y, or x without lookahead
        alignas(32) float level[2][kControlBlock];  // detector inputs A, B
        alignas(32) float work[2][kControlBlock];
        alignas(32) float gainDb[2][kControlBlock];
        alignas(32) float applied[2][kControlBlock];  // linear gains A, B incl. makeup
        alignas(32) float pairs[2 * kControlBlock];  // [A, B] per sample
        alignas(32) float linkedOffset[kControlBlock + 4];  // feedback detectors, linked
    } scratch{};
    bool gainRowSettled[kGainCount] = {};  // scratch.gain[g] holds one value in all 32 slots
    // Every row settled on settledTargets in the last block: smoothGains has nothing to do
    // while the targets stand. Cleared where the current gains are set from outside
    // (clearSignalState, before the snapping control computation).
    bool gainsSettled = false;
    float settledTargets[kGainCount] = {};
    bool levelsSquarable = false;  // AVX2: every detector level of this block squares to a finite float

    // Tests only: run the portable scalar detector stage instead of the SSE2 one.
    bool scalarDetectors = false;
    // The AVX2 copy of the render path; set at construction where the processor has it
    // (tests may clear it to run the baseline copy).
    bool avx2Path = avx2Supported();
    static bool avx2Supported();

    bool updateParameters(int n);
    void computeControls(bool snap);
    void updateOptoRelease();
    // The start of every control block, bypassed or not: take over changed parameters
    // (recomputing the controls) or, with none, follow the Opto release.
    void beginControlBlock(int n)
    {
        if (updateParameters(n))
            computeControls(false);
        else if (optoRelease)
            updateOptoRelease();
    }
    void clearSignalState();
    void allocateDelay(int length);
    static constexpr int kMaxDelayLength = 1 << 24;
    static int delayLengthFor(double rate, int block);
    void render(const float* const* in, float* const* out, int channels, int offset, int count,
                BlockMeters& meters);
    void renderAvx2(const float* const* in, float* const* out, int channels, int offset, int count,
                    BlockMeters& meters);
    void renderBypassed(const float* const* in, float* const* out, int channels, int offset,
                        int count);

private:
    void smoothGains(int n);
    void runDetector(KestleCompressorDetector& det, const KestleCompressorControls& c,
                     const float* input, float* gainDbOut, int n);
    float runFeedbackDetectors(int channels, int mode, int n);
    float runDetectorsScalar(int channels, int mode, int n);
    float runLevelDetectorsSse(int channels, int mode, int n);
    void runDetectorFiltersSse(float* d1, float* d2, int n);
    float runFeedbackDbSse(int channels, int mode, int n);
    float runFeedbackLinearSse(int channels, int mode, int n);
    void delayBlock(int channels, int n);
    // The same, compiled for AVX2 and FMA.
    void smoothGainsAvx2(int n);
    void runDetectorAvx2(KestleCompressorDetector& det, const KestleCompressorControls& c,
                         const float* input, float* gainDbOut, int n);
    float runFeedbackDetectorsAvx2(int channels, int mode, int n);
    float runDetectorsScalarAvx2(int channels, int mode, int n);
    float runLevelDetectorsSseAvx2(int channels, int mode, int n);
    void runDetectorFiltersSseAvx2(float* d1, float* d2, int n);
    float runFeedbackDbSseAvx2(int channels, int mode, int n);
    float runFeedbackLinearSseAvx2(int channels, int mode, int n);
    void delayBlockAvx2(int channels, int n);
};

}  // namespace corvane::compressor
