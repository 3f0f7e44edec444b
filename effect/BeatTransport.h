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

// A host's timeline as one audio block reports it; the flags say which fields it filled in.
typedef struct QVKBeatHostTime {
    int32_t tempoAndTimeValid;  // tempo and quarterNotes both valid
    int32_t playing;
    int32_t signatureValid;
    int32_t barStartValid;
    int32_t numerator;
    int32_t denominator;
    double tempo;         // quarter notes per minute
    double quarterNotes;  // project position
    double barStart;      // project position of the current bar's start
} QVKBeatHostTime;

// Seconds of the platform's monotonic clock for a tick count from qvk_beat_host_ticks().
// Writer and reader both convert with this, so their times compare.
double qvk_beat_host_seconds(uint64_t ticks);

// The platform's absolute monotonic tick count, or the tick source's when one is set.
uint64_t qvk_beat_host_ticks(void);

// Replaces the clock behind qvk_beat_host_ticks for the whole process; null restores the
// platform's. For programs that run the effect and draw its panel on simulated time (offline
// snapshots, benchmarks): the panel's frame time, the transport stamps and their freshness
// all read this one clock, so they stay consistent. Set it before anything reads the clock.
typedef uint64_t (*QVKBeatTickSource)(void);
void qvk_beat_set_tick_source(QVKBeatTickSource source);

// The bar length (quarter notes) and bars per second of the last signature and tempo a
// writer published, kept so that blocks with the same ones skip the divisions. Zeroed: none.
typedef struct QVKBeatBarRate {
    int32_t numerator;
    int32_t denominator;
    double tempo;
    double barLength;
    double barsPerSecond;
} QVKBeatBarRate;

// The snapshot that describes `host` at monotonic time `now` (seconds): out-of-range tempos
// and positions make it invalid, out-of-range signatures read as 4/4, and a consistent bar
// start anchors the bar count. `rate` (the writer's, or null) is used and updated.
QVKBeatTransport qvk_beat_transport_for(const QVKBeatHostTime* host, double now, QVKBeatBarRate* rate);

// A reader uses a snapshot while its writeTime is under this many seconds old; past it the
// writer has stopped (no audio, a stopped host) and the snapshot is ignored.
#define QVK_BEAT_FRESH_SECONDS 0.5

// The bar a snapshot extrapolates to `elapsed` seconds after its barTime: the one law by which
// the reader places bars and the writer tells a jump from steady playback.
double qvk_beat_bar_after(const QVKBeatTransport* transport, double elapsed);

// Publishes a snapshot with the slot's sequence protocol; the reader never waits and never
// sees a torn record. [the slot's one writer thread: the audio thread for slot 0]
void qvk_beat_write(QVKBeatSlot* slot, const QVKBeatTransport* transport);

#ifdef __cplusplus
}
#endif
