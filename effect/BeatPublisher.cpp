#include "effect/BeatPublisher.h"

#include <cmath>

namespace corvane::desktop {

namespace {

// The slot is stored again after this much audio at the latest (below).
constexpr double kRefreshSeconds = 0.010;
// A position further than this from where the last stored one extrapolates to counts as a
// jump (seconds of playback; while stopped any change counts).
constexpr double kSlackSeconds = 0.001;

bool sameTimeline(const QVKBeatHostTime& a, const QVKBeatHostTime& b)
{
    return a.tempoAndTimeValid == b.tempoAndTimeValid && a.playing == b.playing &&
           a.signatureValid == b.signatureValid && a.barStartValid == b.barStartValid &&
           a.numerator == b.numerator && a.denominator == b.denominator && a.tempo == b.tempo &&
           a.barStart == b.barStart;
}

}  // namespace

void BeatPublisher::setRate(double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    secondsPerSample_ = 1.0 / rate;
    refreshSamples_ = static_cast<int64_t>(std::ceil(kRefreshSeconds * rate - 1e-9));
}

// The panel places bars by extrapolating from the newest snapshot (qvk_beat_bar_after) and
// uses a snapshot while its writeTime is under QVK_BEAT_FRESH_SECONDS old. A snapshot that
// agrees with where the last one extrapolates to changes none of that, so the slot is stored
// only when the panel would compute something else: the first block after a restart, a
// change of valid, playing, signature, tempo or bars per second, a position away from the
// extrapolated one (a locate, a loop), and otherwise once kRefreshSeconds of audio have
// passed (counted in samples), which keeps writeTime fresh and the extrapolation short.
// The clock is read only for a store, so most blocks make none.
void BeatPublisher::publish(QVKBeatSlot& slot, const QVKBeatHostTime& host)
{
    const double q = host.quarterNotes;
    // Most blocks: the host's timeline as at the last store, its position where that store's
    // extrapolates to; nothing to derive.
    if (stored_ && samples_ < refreshSamples_ && sameTimeline(host, source_) &&
        std::fabs(q - (source_.quarterNotes + quartersPerSample_ * static_cast<double>(samples_))) <= slack_)
        return;

    QVKBeatTransport t = qvk_beat_transport_for(&host, 0.0, &barRate_);
    const double elapsed = static_cast<double>(samples_) * secondsPerSample_;
    const bool same = stored_ && samples_ < refreshSamples_ && t.valid == last_.valid &&
                      t.playing == last_.playing && t.numerator == last_.numerator &&
                      t.denominator == last_.denominator && t.tempo == last_.tempo &&
                      t.barsPerSecond == last_.barsPerSecond &&
                      std::fabs(t.bar - qvk_beat_bar_after(&last_, elapsed)) <=
                          kSlackSeconds * t.barsPerSecond + 1e-9;
    if (same)
        return;
    t.barTime = t.writeTime = qvk_beat_host_seconds(qvk_beat_host_ticks());
    last_ = t;
    qvk_beat_write(&slot, &t);
    samples_ = 0;
    stored_ = true;
    // The same rule in quarter notes, for the blocks that follow.
    const double quartersPerSecond = t.playing ? t.tempo / 60.0 : 0.0;
    source_ = host;
    quartersPerSample_ = quartersPerSecond * secondsPerSample_;
    slack_ = kSlackSeconds * quartersPerSecond + 1e-9;
}

}  // namespace corvane::desktop
