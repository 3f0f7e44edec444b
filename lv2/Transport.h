// The host's timeline as LV2 hosts send it: time:Position objects on an atom input port, sent
// when something changes (start, stop, a locate, a new tempo), not every block. Between them
// the position runs on at the last tempo and speed. [audio thread, except construction]
#pragma once

#include "effect/BeatTransport.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>

namespace corvane::lv2 {

class HostTimeline {
public:
    // Without a map no position can be read; the timeline stays unknown.
    HostTimeline(const LV2_URID_Map* map, double sampleRate);

    // Takes the block's time:Position objects. The last one wins, moved back to the block's
    // start; anything else on the port is left alone.
    void read(const LV2_Atom_Sequence* events);
    // Whether a position ever arrived: hosts that send none have no timeline to show.
    bool known() const { return known_; }
    // The timeline at the block's start.
    const QVKBeatHostTime& atBlockStart() const { return now_; }
    // After the block: the position runs on by `frames` at the current tempo and speed.
    void advance(uint32_t frames);

private:
    // Quarter notes per sample at the current tempo and speed.
    double quartersPerSample() const;

    struct Uris {
        LV2_URID object = 0, blank = 0, position = 0;
        LV2_URID atomInt = 0, atomLong = 0, atomFloat = 0, atomDouble = 0;
        LV2_URID bar = 0, barBeat = 0, beat = 0, beatUnit = 0, beatsPerBar = 0, beatsPerMinute = 0, speed = 0;
    } uris_;
    double sampleRate_;
    bool known_ = false;
    // The host's own values as last sent (beats in its beat unit); NaN until sent.
    double beatUnit_ = NAN, beatsPerBar_ = NAN, beatsPerMinute_ = NAN;
    double speed_ = 0.0;
    QVKBeatHostTime now_{};
};

}  // namespace corvane::lv2
