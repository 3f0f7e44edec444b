#include "effect/BeatTransport.h"

#include <atomic>
#include <cmath>

#include <time.h>

namespace {

// The Linux timebase: CLOCK_MONOTONIC read as nanoseconds, so numer / denom is 1 / 1.
// Kept in the numer/denom shape so a platform with another tick length only changes this.
struct Timebase {
    uint32_t numer = 1;
    uint32_t denom = 1;
};

// Read on every clock call, the audio thread's included: one lock-free load.
std::atomic<QVKBeatTickSource> gTickSource{nullptr};
static_assert(std::atomic<QVKBeatTickSource>::is_always_lock_free);

}  // namespace

extern "C" {

double qvk_beat_host_seconds(uint64_t ticks)
{
    static const double secondsPerTick = [] {
        const Timebase tb;
        return static_cast<double>(tb.numer) / static_cast<double>(tb.denom) * 1e-9;
    }();
    return static_cast<double>(ticks) * secondsPerTick;
}

uint64_t qvk_beat_host_ticks(void)
{
    if (const QVKBeatTickSource source = gTickSource.load(std::memory_order_acquire))
        return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void qvk_beat_set_tick_source(QVKBeatTickSource source)
{
    gTickSource.store(source, std::memory_order_release);
}

QVKBeatTransport qvk_beat_transport_for(const QVKBeatHostTime* host, double now, QVKBeatBarRate* rate)
{
    QVKBeatTransport t{};
    t.numerator = 4;
    t.denominator = 4;
    t.barTime = now;
    t.writeTime = now;
    const double q = host->quarterNotes;
    if (!host->tempoAndTimeValid || !(host->tempo > 0.0 && host->tempo < 1000.0) || !std::isfinite(q))
        return t;
    t.valid = 1;
    t.playing = host->playing ? 1 : 0;
    t.tempo = host->tempo;
    if (host->signatureValid) {
        if (host->numerator >= 1 && host->numerator <= 64)
            t.numerator = host->numerator;
        if (host->denominator >= 1 && host->denominator <= 64)
            t.denominator = host->denominator;
    }
    QVKBeatBarRate fresh{};
    QVKBeatBarRate& r = rate ? *rate : fresh;
    if (t.numerator != r.numerator || t.denominator != r.denominator || t.tempo != r.tempo) {
        r = {t.numerator, t.denominator, t.tempo, t.numerator * 4.0 / t.denominator, 0.0};
        r.barsPerSecond = t.tempo / 60.0 / r.barLength;
    }
    const double barLength = r.barLength;  // quarter notes
    t.bar = q / barLength;
    if (host->barStartValid) {
        // The host's bar start anchors the count when it is consistent with q.
        const double barStart = host->barStart;
        if (barStart > 0.0 && !std::isinf(barStart) && q >= barStart - 0.000001 &&
            barLength + 0.000001 > q - barStart)
            t.bar = (q - barStart) / barLength + std::round(barStart / barLength);
    }
    t.barsPerSecond = t.playing ? r.barsPerSecond : 0.0;
    return t;
}

void qvk_beat_write(QVKBeatSlot* slot, const QVKBeatTransport* in)
{
    // Every store goes through atomic_ref so the reader's loads never race. Release payload
    // stores keep the odd count before them; the release store of the even count keeps them
    // before it. A reader that loads the payload with acquire and sees any of it sees the odd
    // count too, and retries.
    std::atomic_ref<uint32_t> sequence(slot->sequence);
    const uint32_t start = sequence.load(std::memory_order_relaxed);
    sequence.store(start + 1, std::memory_order_relaxed);
    constexpr auto order = std::memory_order_release;
    QVKBeatTransport& t = slot->transport;
    std::atomic_ref<int32_t>(t.valid).store(in->valid, order);
    std::atomic_ref<int32_t>(t.playing).store(in->playing, order);
    std::atomic_ref<int32_t>(t.numerator).store(in->numerator, order);
    std::atomic_ref<int32_t>(t.denominator).store(in->denominator, order);
    std::atomic_ref<double>(t.tempo).store(in->tempo, order);
    std::atomic_ref<double>(t.bar).store(in->bar, order);
    std::atomic_ref<double>(t.barsPerSecond).store(in->barsPerSecond, order);
    std::atomic_ref<double>(t.barTime).store(in->barTime, order);
    std::atomic_ref<double>(t.writeTime).store(in->writeTime, order);
    sequence.store(start + 2, std::memory_order_release);
}

double qvk_beat_bar_after(const QVKBeatTransport* transport, double elapsed)
{
    return transport->bar + elapsed * transport->barsPerSecond;
}

}  // extern "C"
