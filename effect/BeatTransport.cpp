#include "effect/BeatTransport.h"

#include <time.h>

namespace {

// The Linux timebase: CLOCK_MONOTONIC read as nanoseconds, so numer / denom is 1 / 1.
// Kept in the numer/denom shape so a platform with another tick length only changes this.
struct Timebase {
    uint32_t numer = 1;
    uint32_t denom = 1;
};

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
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // extern "C"
