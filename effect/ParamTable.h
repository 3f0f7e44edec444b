// The compressor's 23 host parameters, described once, behind plain C entry points: their
// ranges, units, defaults and which move logarithmically. The composition builds the effect
// model from it; the kernel, the panel and the binding read it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Unit codes, numbered as Apple's AudioUnitParameterUnit so the values survive a port.
enum {
    ZRUnitGeneric = 0,
    ZRUnitIndexed = 1,
    ZRUnitBoolean = 2,
    ZRUnitPercent = 3,
    ZRUnitSeconds = 4,
    ZRUnitHertz = 8,
    ZRUnitDecibels = 13,
    ZRUnitMilliseconds = 24,
    ZRUnitRatio = 25,
};

typedef struct ZRCompressorParamInfo {
    uint32_t address;
    const char* dawIdentifier;
    const char* name;
    int32_t unit;
    float minValue;
    float maxValue;
    float defaultValue;
    int32_t stepCount;
    const char* valueList;
    int32_t logScale;
    int32_t saved;
} ZRCompressorParamInfo;

// All callable from any thread; the table is built once, on first use, and never changes.
int ZRCompressorParamCountGet(void);
const ZRCompressorParamInfo* ZRCompressorParamInfoAt(unsigned row);
const ZRCompressorParamInfo* ZRCompressorParamInfoForAddress(unsigned address);

// The per-style ratio and knee rules (GainLaw.h's styleCurve) for C callers. Either out
// pointer may be null.
void ZRCompressorStyleCurve(int style, float* ratioOut, float* kneeOut, float ratio, float knee);

float ZRCompressorRatioInfinity(void);
float ZRCompressorDryOffDb(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace corvane::compressor {

// Parameter addresses, for code that names a parameter.
enum ParamAddress : uint32_t {
    kThresholdId = 0,
    kRatioId = 1,
    kAttackId = 2,
    kReleaseId = 3,
    kKneeId = 4,
    kMakeupId = 5,
    kMixId = 6,
    kInputGainId = 7,
    kOutputGainId = 8,
    kRangeId = 9,
    kHoldId = 10,
    kLookaheadId = 11,
    kStyleId = 12,
    kAutoReleaseId = 13,
    kAutoGainId = 14,
    kDryGainId = 15,
    kDetectorHighPassId = 20,
    kDetectorHighPassFreqId = 21,
    kDetectorLowPassId = 22,
    kDetectorLowPassFreqId = 23,
    kListenDetectorId = 24,
    kStereoLinkId = 25,
    kDetectionId = 26,
};

// The default of a constant source row, addresses 0 to 17: the host parameters' defaults
// and those of Shaper (16) and Shaper Rate (17), which are no host parameters. 0 otherwise.
float sourceDefaultValue(unsigned address);

inline constexpr unsigned kParamRowCount = 23;
inline constexpr unsigned kAddressCount = 27;

// Style list indices.
enum Style : int {
    kStyleClean = 0,
    kStyleClassic,
    kStylePunch,
    kStyleVocal,
    kStyleMastering,
    kStyleBus,
    kStyleOpto,
    kStylePump,
};

}  // namespace corvane::compressor
#endif
