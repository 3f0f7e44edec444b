// libFuzzer target: parameter events, bypass, ramps and audio (NaN, infinities and samples
// too loud to square included) between host calls of any length, through every path of the
// kernel and through the plain-formula reference; any difference beyond the tolerance of
// the differential test is a finding.
#include "tests/dsp/Differential.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

using namespace corvane::compressor;
using differential::Event;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

float sampleFrom(uint16_t code)
{
    const float inf = std::numeric_limits<float>::infinity();
    switch (code) {
    case 0xFFFF: return std::numeric_limits<float>::quiet_NaN();
    case 0xFFFE: return inf;
    case 0xFFFD: return -inf;
    case 0xFFFC: return 3e19f;
    case 0xFFFB: return -3e19f;
    default: return static_cast<float>(static_cast<int16_t>(code)) / 16384.0f;  // up to +6 dBFS
    }
}

float valueFor(FuzzedDataProvider& data, unsigned address)
{
    const ZRCompressorParamInfo* row = ZRCompressorParamInfoForAddress(address);
    if (!row || data.ConsumeIntegralInRange(0, 15) == 0)
        return data.ConsumeFloatingPoint<float>();  // anything, NaN and infinities included
    float v = data.ConsumeFloatingPointInRange(row->minValue, row->maxValue);
    // As in the table test: no sub-sample attack, where a feedback style above 100 % Mix is
    // an unstable loop that grows any rounding difference.
    if (address == kAttackId)
        v = std::max(v, 0.05f);
    return v;
}

unsigned addressFrom(FuzzedDataProvider& data)
{
    const unsigned pick = data.ConsumeIntegralInRange(0u, kParamRowCount);
    return pick < kParamRowCount ? ZRCompressorParamInfoAt(pick)->address : data.ConsumeIntegralInRange(0u, 40u);
}

differential::Script scriptFrom(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    differential::Script s;
    const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0};
    s.rate = rates[data.ConsumeIntegralInRange(0, 3)];
    s.channels = data.ConsumeBool() ? 2 : 1;
    s.maxBlock = 256;
    for (int n = data.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        const unsigned a = addressFrom(data);
        s.initial.push_back({a, valueFor(data, a)});
    }
    while (data.remaining_bytes() > 0 && s.left.size() < 16384) {
        switch (data.ConsumeIntegralInRange(0, 9)) {
        case 0: case 1: case 2: case 3: case 4: {
            const int n = data.ConsumeIntegralInRange(0, s.maxBlock);
            for (int i = 0; i < n; ++i) {
                const float l = sampleFrom(data.ConsumeIntegral<uint16_t>());
                s.left.push_back(l);
                s.right.push_back(data.ConsumeBool() ? l : sampleFrom(data.ConsumeIntegral<uint16_t>()));
            }
            s.events.push_back({Event::Process, 0, 0.0f, n});
            break;
        }
        case 5: case 6: case 7: {
            const unsigned a = addressFrom(data);
            s.events.push_back({Event::Set, a, valueFor(data, a), 0});
            break;
        }
        case 8: {
            const unsigned a = addressFrom(data);
            const float v = valueFor(data, a);
            s.events.push_back({Event::Ramp, a, v, data.ConsumeIntegralInRange(0, 4000)});
            break;
        }
        default:
            s.events.push_back({Event::Bypass, 0, data.ConsumeBool() ? 1.0f : 0.0f, 0});
            break;
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const differential::Script s = scriptFrom(bytes, size);
    for (differential::Path path : {differential::Path::Sse2, differential::Path::Avx2, differential::Path::Scalar}) {
        if (path == differential::Path::Avx2 && !Kernel::Impl::avx2Supported())
            continue;
        require(differential::compare(s, path).worst <= 1.0);
    }
    return 0;
}
