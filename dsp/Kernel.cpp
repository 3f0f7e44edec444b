// Placeholder kernel: parameter hand-over and a straight copy. Replaced by the real engine.
#include "dsp/Kernel.h"

#include "effect/ParamTable.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace corvane::compressor {

struct Kernel::Impl {
    std::atomic<float> target[kAddressCount];
    std::atomic<bool> bypass{false};
    double sampleRate = 44100.0;
    int maxBlock = 4096;
};

Kernel::Kernel() : impl_(std::make_unique<Impl>())
{
    for (unsigned a = 0; a < kAddressCount; ++a) {
        const ZRCompressorParamInfo* row = ZRCompressorParamInfoForAddress(a);
        impl_->target[a].store(row ? row->defaultValue : 0.0f);
    }
}

Kernel::~Kernel() = default;

void Kernel::prepare(double sampleRate, int, int maxBlock)
{
    impl_->sampleRate = sampleRate > 0 ? sampleRate : 44100.0;
    impl_->maxBlock = maxBlock < 1 ? 1 : maxBlock;
}

void Kernel::reset() {}

float Kernel::setParameter(unsigned address, float value)
{
    const ZRCompressorParamInfo* row = ZRCompressorParamInfoForAddress(address);
    if (!row)
        return value;
    if (std::isnan(value))
        value = row->defaultValue;
    value = std::fmin(std::fmax(value, row->minValue), row->maxValue);
    impl_->target[address].store(value);
    return value;
}

void Kernel::rampParameter(unsigned address, float value, unsigned)
{
    setParameter(address, value);
}

void Kernel::setBypass(bool bypass)
{
    impl_->bypass.store(bypass);
}

bool Kernel::bypass() const
{
    return impl_->bypass.load();
}

int Kernel::latencySamples() const
{
    const float fs = static_cast<float>(impl_->sampleRate);
    const int samples = static_cast<int>(fs * impl_->target[kLookaheadId].load() / 1000.0f + 0.5f);
    return samples < 0 ? 0 : samples;
}

double Kernel::sampleRate() const
{
    return impl_->sampleRate;
}

void Kernel::process(const float* const* in, float* const* out, int channels, int frames)
{
    const int ch = channels >= 2 ? 2 : 1;
    for (int c = 0; c < ch; ++c) {
        if (in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * static_cast<size_t>(frames));
    }
}

MeterSnapshot Kernel::readMeters()
{
    return MeterSnapshot{};
}

}  // namespace corvane::compressor
