// The editor's display preferences, published as parameters (ids ZRViewOptionFirst to
// ZRViewOptionLast; the panel contract carries them in that order).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZRViewSplitLR = 900,
    ZRViewHistory = 901,
    ZRViewMeters = 902,
    ZRViewPeakHold = 903,
    ZRViewFrameRate = 904,
    ZRViewBeatGrid = 911,
    ZRViewBeatSource = 912,
    ZRViewOptionFirst = 900,
    ZRViewOptionLast = 912,
    ZRViewOptionSlots = ZRViewOptionLast - ZRViewOptionFirst + 1,
};

typedef struct ZRViewOptionRow {
    uint32_t id;
    const char* dawIdentifier;
    const char* name;
    int32_t optionCount;  // below 1: an on/off switch
    const char* options[4];
    float defaultValue;
} ZRViewOptionRow;

// The rows of one view kind, in registration order; *count receives their number.
// Kinds 1 to 3 belong to other effect types and have no rows in this build; kinds above 3
// use kind 2's rows.
const ZRViewOptionRow* ZRViewOptions(int kind, int* count);

#ifdef __cplusplus
}
#endif
