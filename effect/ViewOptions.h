// The editor's display preferences, published as parameters (ids 900-912).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
