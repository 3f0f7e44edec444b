// The audio path through the bundle: the same output as the VST 3 build for the same settings
// and blocks, any frame count split internally, the latency port following Lookahead, the
// enabled port as the host bypass, and instantiate refusing rates the effect cannot run at.
#include "LilvSupport.h"

#include "effect/ParamTable.h"
#include "tools/vst3host/Host.h"

#include <cmath>
#include <limits>
#include <random>

namespace corvane::lv2test {
namespace {

namespace sb = Steinberg;
namespace vst = Steinberg::Vst;
using namespace corvane::compressor;

constexpr double kRate = 48000.0;

// A loud, busy stereo signal: two detuned tones and noise.
void fillSignal(std::vector<std::vector<float>>& channels, uint32_t offset)
{
    // The seed depends on the offset alone, so the same offset gives the same noise in each run of
    // the test.
    std::mt19937 noise(offset + 7);
    std::uniform_real_distribution<float> n(-0.2f, 0.2f);
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i) {
            // Time counts from the offset, so the tones continue without a jump from one block to
            // the next.
            const double t = static_cast<double>(offset + i) / kRate;
            // 110 Hz on the left and 113 Hz on the right, under an envelope that rises and falls
            // twice a second. The peak stays within 0.6 + 0.2 = 0.8.
            channels[c][i] = static_cast<float>(0.6 * std::sin(2 * M_PI * (110.0 + 3.0 * c) * t) *
                                                (0.5 + 0.5 * std::sin(2 * M_PI * 2.0 * t))) + n(noise);
        }
}

TEST(Lv2Process, OutputEqualsTheVst3BuildForTheSameSettingsAndBlocks)
{
    std::string error;
    auto module = vst3host::Module::load(CORVANE_VST3_BUNDLE, &error);
    ASSERT_TRUE(module) << error;
    auto vst3 = vst3host::Plugin::create(*module, &error);
    ASSERT_TRUE(vst3) << error;
    // 512 is the largest block announced, and no block in the list below exceeds it.
    ASSERT_TRUE(vst3->start(kRate, 512));

    Instance lv2(kRate, 512);
    const std::pair<uint32_t, float> settings[] = {
        {kThresholdId, -30.0f}, {kRatioId, 4.0f},  {kAttackId, 1.0f},  {kReleaseId, 60.0f},
        {kKneeId, 3.0f},        {kMakeupId, 2.0f}, {kLookaheadId, 5.0f}, {kStyleId, 1.0f},
        {kStereoLinkId, 50.0f}, {kMixId, 80.0f},   {kDetectorHighPassId, 1.0f},
    };
    for (const auto& [id, plain] : settings) {
        const desktop::ParamSpec& spec = *oracle().param(id);
        // Both builds must get the very same setting. Normalising and converting back can shift a
        // value by a rounding step, which would otherwise show up as a difference in the audio.
        const double normalized = spec.toNormalized(plain);
        ASSERT_EQ(vst3->controller()->setParamNormalized(id, normalized), sb::kResultOk);
        // The plain value the VST 3 build arrives at from its normalised one.
        lv2.control(id) = spec.toPlain(normalized);
    }

    std::vector<std::vector<float>> in(2, std::vector<float>(512)), out(2, std::vector<float>(512));
    const float* inPtr[2] = {in[0].data(), in[1].data()};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    uint32_t at = 0;
    double peakDifference = 0.0, peakReduction = 0.0;
    // Full, odd and single-frame blocks in turn, 3062 frames in total, so that state carried
    // between blocks of different lengths is compared too.
    for (const uint32_t frames : {512u, 100u, 37u, 1u, 512u, 300u, 512u, 512u, 64u, 512u}) {
        for (auto* buffers : {&in, &lv2.in})
            for (auto& channel : *buffers)
                channel.assign(frames, 0.0f);
        fillSignal(in, at);
        // Both builds read the same samples, each from its own buffers.
        lv2.in = in;
        for (auto& channel : out)
            channel.assign(frames, 0.0f);
        for (auto& channel : lv2.out)
            channel.assign(frames, 0.0f);
        // Assigning the vectors may have moved their storage, so the VST 3 pointers are taken
        // again here and the LV2 ports are reconnected on the next line.
        inPtr[0] = in[0].data(), inPtr[1] = in[1].data(), outPtr[0] = out[0].data(), outPtr[1] = out[1].data();
        lv2.connectAll();
        ASSERT_EQ(vst3->process(inPtr, outPtr, 2, static_cast<sb::int32>(frames)), sb::kResultOk);
        lv2.run(frames);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < frames; ++i) {
                peakDifference = std::max(peakDifference, std::fabs(double(out[c][i]) - lv2.out[c][i]));
                peakReduction = std::max(peakReduction, std::fabs(double(in[c][i]) - lv2.out[c][i]));
            }
        at += frames;
    }
    // Guards the comparison below: two builds that both passed the input through unchanged would
    // agree perfectly and prove nothing.
    EXPECT_GT(peakReduction, 0.05) << "the settings must compress audibly";
    EXPECT_LE(peakDifference, 1e-6);
    EXPECT_EQ(lv2.latency, static_cast<float>(vst3->latency()));
}

TEST(Lv2Process, ALongRunGivesTheOutputOfShortRuns)
{
    constexpr uint32_t kFrames = 10000;  // more than the kernel's block
    Instance whole(kRate, kFrames), pieces(kRate, kFrames);
    fillSignal(whole.in, 0);
    pieces.in = whole.in;
    // Both get the same settings before their first run, so the way the frames are split is the
    // only difference left.
    for (Instance* i : {&whole, &pieces}) {
        i->control(kThresholdId) = -24.0f;
        i->control(kRatioId) = 8.0f;
        i->control(kLookaheadId) = 2.0f;
    }
    whole.run(kFrames);
    for (uint32_t p = 0; p < kFrames;) {
        // Piece lengths vary between 1 and 700 but repeat from run to run: at 0 the length is 1,
        // at 1 it is 1 + 219 = 220, at 221 it is 1 + 99 = 100. The minimum cuts the last piece to
        // the frames that remain.
        const uint32_t n = std::min<uint32_t>(kFrames - p, 1 + (p * 7919u) % 700u);
        for (uint32_t c = 0; c < 2; ++c) {
            // The ports move forward by p frames before each run, so the pieces write one
            // continuous output that can be compared sample by sample.
            pieces.connect(lv2::kInLeft + c, pieces.in[c].data() + p);
            pieces.connect(lv2::kOutLeft + c, pieces.out[c].data() + p);
        }
        pieces.run(n);
        p += n;
    }
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < kFrames; ++i)
            worst = std::max(worst, std::fabs(double(whole.out[c][i]) - pieces.out[c][i]));
    // Control blocks fall elsewhere in the pieces: equal within float rounding.
    EXPECT_LE(worst, 1e-6);
}

TEST(Lv2Process, LatencyPortFollowsLookaheadAndEnabledOffPassesAudioThrough)
{
    Instance instance(kRate, 256);
    // A run of zero frames processes no audio but still reads the controls and writes the latency
    // port.
    instance.run(0);
    EXPECT_EQ(instance.latency, 0.0f);
    instance.control(kLookaheadId) = 10.0f;
    instance.run(0);
    // Latency is in frames: 10 ms at 48 kHz are 480, and 2.5 ms below are 120.
    EXPECT_EQ(instance.latency, 480.0f);
    instance.control(kLookaheadId) = 2.5f;
    instance.run(64);
    EXPECT_EQ(instance.latency, 120.0f);

    // Set to the opposite of the expected answer, so the check cannot pass on a value that was
    // never written.
    bool bypass = true;
    instance.values(&bypass);
    EXPECT_FALSE(bypass);
    // The port says enabled while the state says bypass, so the sense is inverted: 0 on the port
    // saves as bypass on.
    instance.enabled = 0.0f;
    instance.run(0);
    instance.values(&bypass);
    EXPECT_TRUE(bypass);
    instance.enabled = 1.0f;
    instance.run(0);
    instance.values(&bypass);
    EXPECT_FALSE(bypass);
}

TEST(Lv2Process, InstantiateRefusesRatesTheEffectCannotRunAt)
{
    World& w = world();
    // Zero, negative, not a number, infinite, and finite but far too high. Each must give a null
    // instance and not one that fails later.
    const double refused[] = {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 1e12};
    for (const double rate : refused) {
        LilvInstance* instance = lilv_plugin_instantiate(w.plugin, rate, w.urids.features());
        EXPECT_FALSE(instance) << rate;
        // Reached only when the check above has failed; it keeps the unexpected instance from
        // leaking.
        if (instance)
            lilv_instance_free(instance);
    }
    for (const double rate : {8000.0, 44100.0, 192000.0, 768000.0}) {
        LilvInstance* instance = lilv_plugin_instantiate(w.plugin, rate, w.urids.features());
        EXPECT_TRUE(instance) << rate;
        if (instance)
            lilv_instance_free(instance);
    }
    // No URID map: the plug-in runs, only its state is unavailable.
    const LV2_Feature* none[] = {nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(w.plugin, kRate, none);
    ASSERT_TRUE(instance);
    lilv_instance_free(instance);
}

}  // namespace
}  // namespace corvane::lv2test
