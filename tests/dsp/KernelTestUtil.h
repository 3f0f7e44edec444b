// Small helpers for the kernel tests: a prepared kernel at 48 kHz and whole-buffer runs.
#pragma once

#include "dsp/Kernel.h"
#include "effect/ParamTable.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::compressor::test {

using Settings = std::vector<std::pair<unsigned, float>>;

inline std::unique_ptr<Kernel> makeKernel(const Settings& settings, double rate = 48000.0, int maxBlock = 512)
{
    auto k = std::make_unique<Kernel>();
    for (auto [a, v] : settings)
        k->setParameter(a, v);
    // The settings go in, in list order, before prepare, so a test's first block comes after both.
    k->prepare(rate, 2, maxBlock);
    return k;
}

struct Stereo {
    std::vector<float> l, r;
    // Both channels start at the same length, and size() reads only the left, so code that resizes
    // one must resize the other.
    explicit Stereo(size_t n = 0, float lv = 0.0f, float rv = 0.0f) : l(n, lv), r(n, rv) {}
    size_t size() const { return l.size(); }
};

// Runs the whole buffer in host blocks of `block` samples; channels 1 uses the left only.
inline Stereo run(Kernel& k, const Stereo& in, int channels = 2, int block = 512)
{
    Stereo out(in.size());
    // The last block takes what is left: 1000 samples at block 512 run as 512 and 488. A block of
    // 0 would loop forever.
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min(in.size() - pos, static_cast<size_t>(block)));
        const float* ip[2] = {in.l.data() + pos, in.r.data() + pos};
        float* op[2] = {out.l.data() + pos, out.r.data() + pos};
        k.process(ip, op, channels, n);
    }
    return out;
}

inline Stereo noise(size_t n, float amp, uint32_t seed = 1, bool correlated = false)
{
    Stereo s(n);
    uint32_t st = seed;
    auto next = [&] {
        st = st * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 gives -amp, 8388608 gives 0, and the largest
        // value stays just under amp.
        return (static_cast<float>(st >> 8) / 16777216.0f * 2.0f - 1.0f) * amp;
    };
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = next();
        // Uncorrelated noise draws twice per frame, so the left channel also differs between the
        // two modes for one seed.
        s.r[i] = correlated ? s.l[i] : next();
    }
    return s;
}

inline Stereo sine(size_t n, double freq, float amp, double rate = 48000.0)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
        s.l[i] = s.r[i] = amp * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * freq * i / rate));
    return s;
}

inline float db(float linear)
{
    // 0.5 gives about -6.02, zero gives minus infinity and a negative value NaN.
    return 20.0f * std::log10(linear);
}

}  // namespace corvane::compressor::test
