// Flush-to-zero and denormals-are-zero for the length of a scope, restoring the caller's
// floating-point control word on exit (as it was, flags included) when the guard changed
// it: the host's own code never sees our modes, and a caller that already flushes pays for
// no write. Decaying recursions (filters, smoothers, averages) otherwise settle on
// subnormal values, which cost tens of cycles per operation on x86 cores, exactly when the
// signal falls silent.
//
// Cost (AVX2 machine, module benchmark): the two writes some 10 ns per host call, and the
// read alone several ns wherever floating-point work is in flight, since the control word
// carries the exception flags and reading it waits for that work to finish. So the plug-in
// binding takes one guard per host call, first thing, for all of its audio work, and the
// kernel and loudness meter take none under it (their processFlushed entries); their
// process calls take their own for direct callers. Where the processor has no such mode
// (non-x86 builds) it does nothing, and the recursions flush explicitly.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define CORVANE_HAS_FLUSH_MODE 1
#else
#define CORVANE_HAS_FLUSH_MODE 0
#endif

namespace corvane::dsp {

class ScopedFlushDenormals {
public:
#if CORVANE_HAS_FLUSH_MODE
    // FTZ (bit 15) and DAZ (bit 6) of MXCSR; a nested guard finds them set and writes nothing.
    static constexpr unsigned kModes = 0x8040u;
    ScopedFlushDenormals() : saved_(_mm_getcsr())
    {
        if ((saved_ & kModes) != kModes)
            _mm_setcsr(saved_ | kModes);
    }
    ~ScopedFlushDenormals()
    {
        if ((saved_ & kModes) != kModes)
            _mm_setcsr(saved_);
    }
#else
    ScopedFlushDenormals() = default;
#endif
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if CORVANE_HAS_FLUSH_MODE
    unsigned saved_;
#endif
};

}  // namespace corvane::dsp
