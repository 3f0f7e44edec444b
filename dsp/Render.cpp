// The render path for the x86-64 baseline (SSE2) and portable targets; bypass.
#include "dsp/KernelImpl.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#define CORVANE_PATH(name) name
#include "dsp/RenderPath.inl"
#undef CORVANE_PATH

namespace corvane::compressor {

// [SECTION] bypassed render

// The lookahead delay only, so the output keeps the latency the host was told. Samples
// are copied as they are, NaN included.
void Kernel::Impl::renderBypassed(const float* const* in, float* const* out, int channels, int offset,
                                  int n)
{
    for (int c = 0; c < channels; ++c)
        delayLine(delay[c].data(), delayLength, writeIndex, lookahead, in[c] + offset, out[c] + offset, n);
    writeIndex = static_cast<int>((static_cast<long long>(writeIndex) + n) % delayLength);
}

}  // namespace corvane::compressor
