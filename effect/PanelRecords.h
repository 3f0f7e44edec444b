// Records shared by the meter feed, the compressor effect and the panel contract.
// Levels are linear amplitudes (1.0 = full scale), gain reduction in dB (0 = none,
// negative = reduction), loudness in LUFS with -200 meaning "no value".
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZRPanelLoudness {
    uint32_t valid;
    float momentary;
    float shortTerm;
    float integrated;
    float range;
    float maxMomentary;
    float maxShortTerm;
    uint32_t reserved;
} ZRPanelLoudness;

// Folded from successive meter snapshots between two drawn frames; the view zeroes it
// after every frame. Channel order of peak and rms: in L, in R, out L, out R.
// Order of midSidePeak and midSideRms: in mid, in side, out mid, out side.
typedef struct ZRPanelMeter {
    uint32_t valid;
    float peak[4];
    float rms[4];
    float gainReductionDb;
    ZRPanelLoudness loudness;
    uint32_t midSideValid;
    float midSidePeak[4];
    float midSideRms[4];
} ZRPanelMeter;

// Defined by the panel contract.
typedef struct ZRPanelInput ZRPanelInput;
typedef struct ZRPanelCallbacks ZRPanelCallbacks;
typedef struct NVGcontext NVGcontext;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace corvane::plugins::PluginInstance {
// The panel code's name for the same record.
using InsertMeter = ::ZRPanelMeter;
}  // namespace corvane::plugins::PluginInstance
#endif
