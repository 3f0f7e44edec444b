/*
 * Turns the host's sparse position events into a musical time for the start of each block, counted
 * in quarter notes. read() merges the events of a block into now_ and moves the result back to
 * frame zero; advance() then carries now_ past the block, so it belongs after read() and once per
 * block. Tempo, meter and speed persist between events in their own members, in the host's beat
 * unit, while now_ holds the converted result.
 */
#include "lv2/Transport.h"

#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <cmath>

namespace corvane::lv2 {

HostTimeline::HostTimeline(const LV2_URID_Map* map, double sampleRate) : sampleRate_(sampleRate)
{
    // All URIDs then stay 0, and read() returns at once because uris_.position is 0.
    if (!map || !map->map)
        return;
    const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    uris_ = {m(LV2_ATOM__Object), m(LV2_ATOM__Blank),   m(LV2_TIME__Position),
             m(LV2_ATOM__Int),    m(LV2_ATOM__Long),    m(LV2_ATOM__Float),
             m(LV2_ATOM__Double), m(LV2_TIME__bar),     m(LV2_TIME__barBeat),
             m(LV2_TIME__beat),   m(LV2_TIME__beatUnit), m(LV2_TIME__beatsPerBar),
             m(LV2_TIME__beatsPerMinute), m(LV2_TIME__speed)};
}

double HostTimeline::quartersPerSample() const
{
    if (!now_.tempoAndTimeValid || !(sampleRate_ > 0.0))
        return 0.0;
    // The tempo is already in quarter notes: 120 at speed 1 and 48000 Hz gives about 0.0000417 per
    // sample. Speed 0 gives 0, so a stopped transport holds its position.
    return now_.tempo / 60.0 * speed_ / sampleRate_;
}

void HostTimeline::read(const LV2_Atom_Sequence* events)
{
    if (!events || !uris_.position)
        return;
    // Widens the four numeric atom types to double. Another type, a body too small for its type or
    // a non-finite number returns false, and the caller then skips the property.
    const auto number = [this](const LV2_Atom* atom, double& out) {
        if (atom->type == uris_.atomFloat && atom->size >= sizeof(float))
            out = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
        else if (atom->type == uris_.atomDouble && atom->size >= sizeof(double))
            out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
        else if (atom->type == uris_.atomInt && atom->size >= sizeof(int32_t))
            out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        else if (atom->type == uris_.atomLong && atom->size >= sizeof(int64_t))
            out = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
        else
            return false;
        return std::isfinite(out);
    };
    LV2_ATOM_SEQUENCE_FOREACH (events, event) {
        const LV2_Atom& body = event->body;
        if ((body.type != uris_.object && body.type != uris_.blank) || body.size < sizeof(LV2_Atom_Object_Body))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype != uris_.position)
            continue;
        // What this position says; what it leaves out keeps its last value, the position
        // where it has run to by this event.
        const double running = now_.tempoAndTimeValid
                                   ? now_.quarterNotes + quartersPerSample() * event->time.frames
                                   : NAN;
        // These three start over with every event, since an old bar or beat says nothing about a
        // new position. Tempo, meter and speed are members and carry over.
        double bar = NAN, barBeat = NAN, beat = NAN;
        LV2_ATOM_OBJECT_FOREACH (object, property) {
            const LV2_URID key = property->key;
            double value = 0.0;
            if (!number(&property->value, value))
                continue;
            if (key == uris_.bar)
                bar = value;
            else if (key == uris_.barBeat)
                barBeat = value;
            else if (key == uris_.beat)
                beat = value;
            else if (key == uris_.beatUnit)
                beatUnit_ = value;
            else if (key == uris_.beatsPerBar)
                beatsPerBar_ = value;
            else if (key == uris_.beatsPerMinute)
                beatsPerMinute_ = value;
            else if (key == uris_.speed)
                speed_ = value;
        }
        known_ = true;
        QVKBeatHostTime t{};
        t.playing = speed_ != 0.0;
        t.signatureValid = beatUnit_ >= 1.0 && beatsPerBar_ >= 1.0;
        if (t.signatureValid) {
            // The cap keeps the rounded value well inside int32_t, whatever number the host sends.
            t.numerator = static_cast<int32_t>(std::lround(std::fmin(beatsPerBar_, 1000.0)));
            t.denominator = static_cast<int32_t>(std::lround(std::fmin(beatUnit_, 1000.0)));
        }
        // Beats count in the signature's unit; the slot counts quarter notes.
        const double quarterPerBeat = t.signatureValid ? 4.0 / beatUnit_ : 1.0;
        // A bar position wins over a plain beat count, and without either the position runs on. In
        // 6/8 a beat is 0.5 quarters, so bar 2 with barBeat 3 gives (2 * 6 + 3) * 0.5 = 7.5
        // quarters.
        double quarters = running;
        if (t.signatureValid && std::isfinite(bar) && std::isfinite(barBeat))
            quarters = (bar * beatsPerBar_ + barBeat) * quarterPerBeat;
        else if (std::isfinite(beat))
            quarters = beat * quarterPerBeat;
        t.tempo = beatsPerMinute_ * quarterPerBeat;
        t.quarterNotes = quarters;
        t.tempoAndTimeValid = std::isfinite(t.tempo) && std::isfinite(t.quarterNotes);
        now_ = t;
        // The position held at the event's frame; the block started that many frames before.
        now_.quarterNotes -= quartersPerSample() * event->time.frames;
    }
}

void HostTimeline::advance(uint32_t frames)
{
    now_.quarterNotes += quartersPerSample() * frames;
}

}  // namespace corvane::lv2
