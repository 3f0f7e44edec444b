// The benchmarks' input: white noise at about -10 dBFS RMS, long enough (64 blocks of 512)
// that blocks do not repeat exactly; deterministic, so runs compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::bench {

struct Noise {
    std::vector<float> left, right;
    Noise()
    {
        uint32_t state = 12345;
        const size_t n = 512 * 64;
        left.resize(n);
        right.resize(n);
        for (size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            left[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1.1f;
            state = state * 1664525u + 1013904223u;
            right[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1.1f;
        }
    }
};

inline const Noise& noise()
{
    static const Noise n;
    return n;
}

}  // namespace corvane::bench
