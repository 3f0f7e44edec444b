// Host transport snapshots, written by the plug-in binding's audio thread and read by the
// panel's beat grid. Plain C so the panel contract can carry a pointer to them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVKBeatTransport {
    int32_t valid;
    int32_t playing;
    int32_t numerator;
    int32_t denominator;
    double tempo;
    double bar;
    double barsPerSecond;
    double barTime;
    double writeTime;
} QVKBeatTransport;

// sequence is odd while the writer is storing the payload, even while it is stable.
typedef struct QVKBeatSlot {
    uint32_t sequence;
    QVKBeatTransport transport;
} QVKBeatSlot;

// Seconds of the platform's monotonic clock for a tick count from qvk_beat_host_ticks().
// Writer and reader both convert with this, so their times compare.
double qvk_beat_host_seconds(uint64_t ticks);

// The platform's absolute monotonic tick count.
uint64_t qvk_beat_host_ticks(void);

#ifdef __cplusplus
}
#endif
