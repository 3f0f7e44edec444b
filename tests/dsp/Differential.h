// The kernel against the plain-formula reference (Oracle.h) over one script: the same
// parameter events between the same host calls, the same audio. Shared by the
// table-driven test and the fuzz target.
#pragma once

#include "Oracle.h"
#include "dsp/Kernel.h"
#include "dsp/KernelImpl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::compressor::differential {

// The detector stages and copies of the render path the kernel can run.
enum class Path { Sse2, Avx2, Scalar };

struct Event {
    enum Kind { Process, Set, Ramp, Bypass } kind;
    unsigned address = 0;  // Set, Ramp
    float value = 0.0f;  // Set, Ramp; Bypass: nonzero on
    int frames = 0;  // Process: the host call's length; Ramp: its samples
};

struct Script {
    double rate = 48000.0;
    int channels = 2;
    int maxBlock = 512;
    std::vector<std::pair<unsigned, float>> initial;  // set before prepare
    std::vector<Event> events;
    std::vector<float> left, right;  // consumed by the Process events in turn
};

struct Result {
    double worst = 0.0;  // 1 = the tolerance
    size_t at = 0;  // frame of the worst sample
    float got[2] = {}, expected[2] = {};
    size_t compared = 0;  // frames compared; the comparison stops where the reference's gain sat pinned
    size_t total = 0;
};

// 0.002 dB of gain on the output's scale (the sum of the magnitudes of its terms, so that
// a small difference of large terms is not held to a relative bound), plus a floor for
// samples near zero; equal values agree (infinities, and the NaN that bypass passes on).
inline double errorOf(float got, float expected, float scale)
{
    if (got == expected || (std::isnan(got) && std::isnan(expected)))
        return 0.0;
    if (!std::isfinite(got) || !std::isfinite(expected))
        return HUGE_VAL;
    const double size = std::max(std::fabs(static_cast<double>(expected)), static_cast<double>(scale));
    return std::fabs(static_cast<double>(got) - expected) / (2.3e-4 * size + 1e-6);
}

inline Result compare(const Script& script, Path path)
{
    Kernel kernel;
    for (auto [a, v] : script.initial)
        kernel.setParameter(a, v);
    kernel.prepare(script.rate, script.channels, script.maxBlock);
    kernel.internals().scalarDetectors = path == Path::Scalar;
    kernel.internals().avx2Path = path == Path::Avx2 && Kernel::Impl::avx2Supported();
    float values[27];
    for (unsigned a = 0; a < 27; ++a)
        values[a] = kernel.internals().current[a];
    oracle::Reference ref(values, script.rate, script.maxBlock);

    const size_t total = std::min(script.left.size(), script.right.size());
    std::vector<float> out[2], expected[2], scale[2];
    for (int c = 0; c < 2; ++c) {
        out[c].assign(static_cast<size_t>(script.maxBlock), 0.0f);
        expected[c].assign(static_cast<size_t>(script.maxBlock), 0.0f);
        scale[c].assign(static_cast<size_t>(script.maxBlock), 0.0f);
    }
    Result result;
    result.total = total;
    size_t pos = 0;
    for (const Event& e : script.events) {
        if (ref.dA.pinned || ref.dB.pinned)
            break;
        switch (e.kind) {
        case Event::Set:
            kernel.setParameter(e.address, e.value);
            ref.setParameter(e.address, e.value);
            break;
        case Event::Ramp:
            kernel.rampParameter(e.address, e.value, static_cast<unsigned>(e.frames));
            ref.rampParameter(e.address, e.value, static_cast<unsigned>(e.frames));
            break;
        case Event::Bypass:
            kernel.setBypass(e.value != 0.0f);
            ref.bypass = e.value != 0.0f;
            break;
        case Event::Process: {
            const int n = static_cast<int>(std::min({static_cast<size_t>(std::max(e.frames, 0)), total - pos,
                                                     static_cast<size_t>(script.maxBlock)}));
            const float* in[2] = {script.left.data() + pos, script.right.data() + pos};
            float* o[2] = {out[0].data(), out[1].data()};
            float* x[2] = {expected[0].data(), expected[1].data()};
            float* sc[2] = {scale[0].data(), scale[1].data()};
            kernel.process(in, o, script.channels, n);
            ref.process(in, x, script.channels >= 2 ? 2 : 1, n, sc);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < (script.channels >= 2 ? 2 : 1); ++c) {
                    const double err = errorOf(o[c][i], x[c][i], sc[c][i]);
                    if (err > result.worst || std::isnan(err)) {
                        result.worst = std::isnan(err) ? HUGE_VAL : err;
                        result.at = pos + static_cast<size_t>(i);
                        result.got[0] = o[0][i], result.got[1] = o[1][i];
                        result.expected[0] = x[0][i], result.expected[1] = x[1][i];
                    }
                }
            }
            pos += static_cast<size_t>(n);
            result.compared = pos;
            break;
        }
        }
    }
    return result;
}

}  // namespace corvane::compressor::differential
