#include "compressor/CompressorEffect.h"
#include "effect/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace corvane::desktop {
namespace {

using namespace corvane::compressor;

// A prepared compressor at 48 kHz with a sine of the given amplitudes on each channel.
struct Rig {
    Rig()
    {
        effect = createEffect();
        effect->prepare(48000, 2, 512);
        effect->reset();
    }

    void run(float left, float right, int frames = 512)
    {
        std::vector<float> l(static_cast<size_t>(frames)), r(l.size()), ol(l.size()), orr(l.size());
        for (int i = 0; i < frames; ++i) {
            const float s = std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / 48000.0f);
            l[static_cast<size_t>(i)] = left * s;
            r[static_cast<size_t>(i)] = right * s;
        }
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        effect->process(in, out, 2, frames);
    }

    CompressorEffect& compressor() { return static_cast<CompressorEffect&>(*effect); }
    // The panel contract's record is opaque here; willDraw must not touch it.
    ZRPanelCallbacks& callbacks() { return *reinterpret_cast<ZRPanelCallbacks*>(callbackStorage); }

    alignas(16) unsigned char callbackStorage[256] = {};

    std::unique_ptr<Effect> effect;
};

TEST(CompressorMeters, PollFoldsSnapshotsUntilTheFrameClearsThem)
{
    Rig rig;
    rig.effect->setValue(kThresholdId, -20);
    rig.effect->setValue(kRatioId, 4);
    ZRPanelMeter meter{};
    EXPECT_FALSE(rig.effect->pollMeters(meter));  // nothing rendered yet
    EXPECT_EQ(meter.valid, 0u);

    rig.run(0.5f, 0.25f);
    ASSERT_TRUE(rig.effect->pollMeters(meter));
    EXPECT_EQ(meter.valid, 1u);
    EXPECT_EQ(meter.midSideValid, 1u);
    EXPECT_NEAR(meter.peak[0], 0.5f, 0.01f);
    EXPECT_NEAR(meter.peak[1], 0.25f, 0.01f);
    EXPECT_LT(meter.gainReductionDb, 0.0f);
    const float firstReduction = meter.gainReductionDb;
    const float firstRms = meter.rms[0];

    // A quieter block folded before the frame: peaks and reduction keep their extremes,
    // RMS takes the latest value.
    rig.run(0.05f, 0.05f);
    ASSERT_TRUE(rig.effect->pollMeters(meter));
    EXPECT_NEAR(meter.peak[0], 0.5f, 0.01f);
    EXPECT_NEAR(meter.peak[1], 0.25f, 0.01f);
    EXPECT_LE(meter.gainReductionDb, firstReduction);
    // The 300 ms average after each 512-sample block: the first from 0, then the quieter one.
    auto meanSquare = [](float amp) {
        double sum = 0;
        for (int i = 0; i < 512; ++i) {
            const float v = amp * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / 48000.0f);
            sum += static_cast<double>(v) * v;
        }
        return static_cast<float>(sum / 512);
    };
    const float alpha = 1.0f - std::exp(-512.0f / (0.3f * 48000.0f));
    const float first = alpha * meanSquare(0.5f);
    const float second = first + alpha * (meanSquare(0.05f) - first);
    EXPECT_NEAR(firstRms, std::sqrt(first), 1e-5f);
    EXPECT_NEAR(meter.rms[0], std::sqrt(second), 1e-5f);

    // The frame: loudness copied in, then the view clears the record.
    rig.effect->willDraw(rig.callbacks(), meter);
    EXPECT_EQ(meter.loudness.valid, 1u);
    EXPECT_EQ(meter.loudness.integrated, -200.0f);
    std::memset(&meter, 0, sizeof meter);

    rig.run(0.1f, 0.1f);
    ASSERT_TRUE(rig.effect->pollMeters(meter));
    EXPECT_NEAR(meter.peak[0], 0.1f, 0.01f);  // a fresh start after the frame
    EXPECT_EQ(meter.loudness.valid, 0u);      // zeroed until willDraw fills it
}

TEST(CompressorMeters, BypassedBlocksPublishNothing)
{
    Rig rig;
    rig.effect->setBypass(true);
    rig.run(0.5f, 0.5f);
    ZRPanelMeter meter{};
    EXPECT_FALSE(rig.effect->pollMeters(meter));
    EXPECT_EQ(meter.valid, 0u);
}

TEST(CompressorMeters, LoudnessRecordFollowsTheMeter)
{
    Rig rig;
    for (int i = 0; i < 100; ++i)  // a bit over a second of audio
        rig.run(1.0f, 1.0f);
    ZRPanelMeter meter{};
    ASSERT_TRUE(rig.effect->pollMeters(meter));
    const ZRPanelLoudness& loudness = rig.compressor().loudness();
    EXPECT_GT(loudness.momentary, -20.0f);
    EXPECT_GT(loudness.shortTerm, -20.0f);
    EXPECT_EQ(loudness.integrated, -200.0f);  // only momentary and short-term change
    EXPECT_EQ(loudness.maxMomentary, -200.0f);
    rig.effect->willDraw(rig.callbacks(), meter);
    EXPECT_EQ(meter.loudness.momentary, loudness.momentary);
    EXPECT_EQ(meter.loudness.shortTerm, loudness.shortTerm);
}

}  // namespace
}  // namespace corvane::desktop
