// The signal path: the fast kernel against the plain-formula reference, then the cases
// whose numbers are known in closed form.
//
// [SECTION] signals
// [SECTION] every path against the reference
// [SECTION] cases in closed form
#include "Differential.h"
#include "KernelTestUtil.h"
#include "Oracle.h"
#include "dsp/KernelImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace corvane::compressor {
namespace {

using test::makeKernel;
using test::Settings;
using test::Stereo;

enum class Signal { Uncorrelated, Equal, LeftOnly, Opposite, TooLoudToSquare, RisingThenSilent };

// [SECTION] signals

Stereo signalFor(Signal s, size_t n)
{
    // Noise with a slow level swing so the detectors attack, hold and release; or with a
    // level that keeps rising for long enough that the program-dependent release reaches
    // its slow end, then silence in which the gain recovers (the age restarts), then loud
    // again.
    Stereo x = test::noise(n, 1.0f, 3, s == Signal::Equal || s == Signal::Opposite);
    for (size_t i = 0; i < n; ++i) {
        const float swing = 0.02f + 0.9f * static_cast<float>(0.5 + 0.5 * std::sin(i * 2.0 * 3.14159265 / 9000.0));
        const float rise = 0.05f * std::pow(20.0f, static_cast<float>(i) / 30000.0f);
        const float env = s != Signal::RisingThenSilent ? swing : i < 30000 ? rise : i < 40000 ? 0.0f : 0.8f;
        x.l[i] *= env;
        x.r[i] *= env;
        if (s == Signal::LeftOnly)
            x.r[i] = 0;
        if (s == Signal::Opposite)
            x.r[i] = -x.l[i];
    }
    // One sample whose square overflows a float: the averages take their per-sample form
    // for that block and restart after it.
    if (s == Signal::TooLoudToSquare)
        x.l[20000] = 3e19f;
    return x;
}

// [SECTION] every path against the reference

// The detector stages and copies of the render path the kernel can run.
enum class Path { Sse2, Avx2, Scalar };

// block: the host block length; 301 leaves a 13-sample control block at the end of every call.
void expectMatchesReference(const Settings& settings, Signal sig, int channels, const std::string& what,
                            Path path, int block)
{
    const size_t n = 48000;
    auto k = makeKernel(settings, 48000.0, 512);
    k->internals().scalarDetectors = path == Path::Scalar;
    k->internals().avx2Path = path == Path::Avx2;
    float values[27];
    for (unsigned a = 0; a < 27; ++a)
        values[a] = k->internals().current[a];
    oracle::Reference ref(values, 48000.0, 512);
    const Stereo in = signalFor(sig, n);
    const Stereo out = test::run(*k, in, channels, block);
    Stereo expected(n);
    const size_t step = static_cast<size_t>(block);
    for (size_t pos = 0; pos < n; pos += step) {
        const float* ip[2] = {in.l.data() + pos, in.r.data() + pos};
        float* op[2] = {expected.l.data() + pos, expected.r.data() + pos};
        ref.process(ip, op, channels, static_cast<int>(std::min(step, n - pos)));
    }
    // 0.002 dB of gain, plus a floor for samples near zero.
    double worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float o = c ? out.r[i] : out.l[i];
            const float e = c ? expected.r[i] : expected.l[i];
            const double err = std::fabs(o - e) / (2.3e-4 * std::fabs(e) + 1e-6);
            if (err > worst) {
                worst = err;
                worstAt = i;
            }
        }
    }
    EXPECT_LE(worst, 1.0) << what << " at sample " << worstAt << ": " << out.l[worstAt] << ", "
                          << out.r[worstAt] << " vs " << expected.l[worstAt] << ", " << expected.r[worstAt];
}

TEST(Render, FastPathMatchesThePlainFormulaReference)
{
    struct Row {
        const char* what;
        Settings settings;
        Signal signal;
        int channels;
    } rows[] = {
        {"Clean default compressing", {{kThresholdId, -24}, {kRatioId, 4}}, Signal::Uncorrelated, 2},
        {"Classic feedback", {{kStyleId, 1}, {kThresholdId, -30}, {kRatioId, 3}}, Signal::Uncorrelated, 2},
        {"Punch, hold, lookahead", {{kStyleId, 2}, {kThresholdId, -20}, {kHoldId, 5}, {kLookaheadId, 3}}, Signal::Equal, 2},
        {"Vocal auto release", {{kStyleId, 3}, {kThresholdId, -30}, {kRatioId, 6}}, Signal::LeftOnly, 2},
        {"Mastering soft knee", {{kStyleId, 4}, {kThresholdId, -18}, {kKneeId, 24}}, Signal::Uncorrelated, 2},
        {"Bus mid-biased", {{kStyleId, 5}, {kThresholdId, -30}, {kDetectionId, 3}}, Signal::Uncorrelated, 2},
        {"Opto", {{kStyleId, 6}, {kThresholdId, -30}, {kRatioId, 8}}, Signal::Uncorrelated, 2},
        {"Pump limiting", {{kStyleId, 7}, {kThresholdId, -20}, {kRatioId, 100}, {kRangeId, 12}}, Signal::Equal, 2},
        {"Mid", {{kThresholdId, -30}, {kDetectionId, 1}}, Signal::Uncorrelated, 2},
        {"Side on opposite signal", {{kThresholdId, -30}, {kDetectionId, 2}}, Signal::Opposite, 2},
        {"Side-biased, link 0", {{kThresholdId, -30}, {kDetectionId, 4}, {kStereoLinkId, 0}}, Signal::Uncorrelated, 2},
        {"Mid-biased, full link", {{kThresholdId, -30}, {kDetectionId, 3}}, Signal::Uncorrelated, 2},
        {"Vocal side-biased, full link", {{kStyleId, 3}, {kThresholdId, -30}, {kDetectionId, 4}}, Signal::LeftOnly, 2},
        {"Stereo link 0, left only", {{kThresholdId, -30}, {kStereoLinkId, 0}}, Signal::LeftOnly, 2},
        {"Stereo link 50", {{kStyleId, 2}, {kThresholdId, -30}, {kStereoLinkId, 50}}, Signal::Uncorrelated, 2},
        {"Feedback mid, link 30", {{kStyleId, 1}, {kThresholdId, -30}, {kDetectionId, 1}, {kStereoLinkId, 30}}, Signal::Uncorrelated, 2},
        {"Feedback side-biased", {{kStyleId, 5}, {kThresholdId, -30}, {kDetectionId, 4}}, Signal::LeftOnly, 2},
        {"Feedback link 0", {{kStyleId, 1}, {kThresholdId, -30}, {kStereoLinkId, 0}}, Signal::LeftOnly, 2},
        {"Feedback link 60", {{kStyleId, 1}, {kThresholdId, -30}, {kStereoLinkId, 60}, {kMixId, 130}}, Signal::Uncorrelated, 2},
        {"Feedback side, hold", {{kStyleId, 1}, {kThresholdId, -30}, {kDetectionId, 2}, {kHoldId, 3}}, Signal::Opposite, 2},
        {"Mono feedback, link 40", {{kStyleId, 1}, {kThresholdId, -30}, {kStereoLinkId, 40}}, Signal::Uncorrelated, 1},
        {"Filters, mix 150, dry", {{kThresholdId, -30}, {kDetectorHighPassId, 1}, {kDetectorHighPassFreqId, 300},
                                   {kDetectorLowPassId, 1}, {kDetectorLowPassFreqId, 3000}, {kMixId, 150}, {kDryGainId, -6}},
         Signal::Uncorrelated, 2},
        {"Heaviest path", {{kThresholdId, -30}, {kDetectionId, 3}, {kDetectorHighPassId, 1}, {kDetectorLowPassId, 1},
                           {kLookaheadId, 5}, {kHoldId, 10}, {kMixId, 150}, {kDryGainId, -6}}, Signal::Uncorrelated, 2},
        {"Mix 50, auto gain, gains", {{kThresholdId, -30}, {kMixId, 50}, {kAutoGainId, 1}, {kInputGainId, 6},
                                      {kOutputGainId, -3}}, Signal::Uncorrelated, 2},
        {"Mix 200, classic", {{kStyleId, 1}, {kThresholdId, -25}, {kMixId, 200}}, Signal::Equal, 2},
        {"Listen, mid, high-pass", {{kListenDetectorId, 1}, {kDetectionId, 1}, {kDetectorHighPassId, 1},
                                    {kDetectorHighPassFreqId, 1000}}, Signal::Uncorrelated, 2},
        {"Listen, side, low-pass", {{kListenDetectorId, 1}, {kDetectionId, 2}, {kDetectorLowPassId, 1},
                                    {kDetectorLowPassFreqId, 500}}, Signal::Uncorrelated, 2},
        {"Mono, Side taken as Stereo", {{kThresholdId, -30}, {kDetectionId, 2}, {kLookaheadId, 1}}, Signal::Uncorrelated, 1},
        {"Mono feedback", {{kStyleId, 5}, {kThresholdId, -30}, {kDetectorHighPassId, 1}}, Signal::Uncorrelated, 1},
        {"Vocal, a sample too loud to square", {{kStyleId, 3}, {kThresholdId, -30}}, Signal::TooLoudToSquare, 2},
        {"Vocal, sustained then recovered", {{kStyleId, 3}, {kThresholdId, -40}, {kReleaseId, 5}},
         Signal::RisingThenSilent, 2},
        {"Auto release, link 0, sustained", {{kThresholdId, -40}, {kAutoReleaseId, 1}, {kStereoLinkId, 0}, {kReleaseId, 5}},
         Signal::RisingThenSilent, 2},
        {"Mastering mid, sustained", {{kStyleId, 4}, {kThresholdId, -40}, {kDetectionId, 1}}, Signal::RisingThenSilent, 2},
        {"Mono auto release, sustained", {{kThresholdId, -40}, {kAutoReleaseId, 1}, {kReleaseId, 5}},
         Signal::RisingThenSilent, 1},
        {"Classic hard knee, hold", {{kStyleId, 1}, {kThresholdId, -30}, {kKneeId, 0}, {kHoldId, 2}}, Signal::Uncorrelated, 2},
        {"Bus hard knee", {{kStyleId, 5}, {kThresholdId, -30}, {kKneeId, 0}, {kRatioId, 4}}, Signal::Equal, 2},
    };
    // The SSE2 detector stage, its AVX2 copy where the processor has it, and the portable one.
    const std::pair<Path, const char*> paths[] = {{Path::Sse2, ""}, {Path::Avx2, " (AVX2)"}, {Path::Scalar, " (scalar)"}};
    for (const auto& [path, suffix] : paths) {
        if (path == Path::Avx2 && !Kernel::Impl::avx2Supported())
            continue;
        for (const Row& r : rows) {
            for (int block : {512, 301})
                expectMatchesReference(r.settings, r.signal, r.channels,
                                       std::string(r.what) + suffix + " in blocks of " + std::to_string(block), path,
                                       block);
        }
    }
}

// Random automation of every parameter between host calls of random length, over audio
// that swings between silence and loud bursts in changing stereo images, so that changes
// land while the detectors attack, hold and release; occasional ramps and bypass.
// focus: addresses automated three times as often as the rest; initial: the settings
// before prepare, on top of a compressing default.
differential::Script automationScript(uint32_t seed, double rate, int channels, const test::Settings& initial = {},
                                      const std::vector<unsigned>& focus = {})
{
    using differential::Event;
    std::mt19937 rng(seed);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto chance = [&](float p) { return uniform(0.0f, 1.0f) < p; };
    differential::Script s;
    s.rate = rate;
    s.channels = channels;
    s.maxBlock = 700;
    s.initial = {{kThresholdId, -30}, {kRatioId, 4}};
    s.initial.insert(s.initial.end(), initial.begin(), initial.end());
    auto anyRow = [&]() -> const ZRCompressorParamInfo& {
        if (!focus.empty() && chance(0.75f))
            return *ZRCompressorParamInfoForAddress(focus[rng() % focus.size()]);
        return *ZRCompressorParamInfoAt(rng() % kParamRowCount);
    };
    const size_t total = static_cast<size_t>(1.5 * rate);
    s.left.resize(total);
    s.right.resize(total);
    const float levels[] = {0.0f, 0.003f, 0.05f, 0.3f, 1.0f, 2.5f};
    for (size_t i = 0; i < total;) {
        const size_t end = std::min(total, i + static_cast<size_t>(uniform(200.0f, 6000.0f)));
        const float level = levels[rng() % 6];
        const float same = uniform(-1.0f, 1.0f), own = chance(0.3f) ? 0.0f : uniform(0.0f, 1.0f);
        for (; i < end; ++i) {
            s.left[i] = level * uniform(-1.0f, 1.0f);
            s.right[i] = same * s.left[i] + own * level * uniform(-1.0f, 1.0f);
        }
    }
    auto randomValue = [&](const ZRCompressorParamInfo& r) {
        if (r.stepCount > 0)
            return r.minValue + static_cast<float>(rng() % static_cast<unsigned>(r.stepCount));
        // A feedback style with Mix above 100 % and an attack shorter than a sample or two
        // is an unstable loop: the reduction overshoots and alternates, and any rounding
        // difference grows. Attack stays at 0.05 ms or above here.
        // A gain pinned on the Range floor stops the comparison (Oracle.h): the floor is
        // kept mostly out of reach, Range 0 (no reduction) aside.
        if (r.address == kRangeId)
            return chance(0.25f) ? 0.0f : uniform(40.0f, 60.0f);
        const float lo = r.address == kAttackId ? 0.05f : r.address == kThresholdId ? -48.0f : r.minValue;
        if (chance(0.2f))
            return lo;
        if (chance(0.1f))
            return r.maxValue;
        if (r.logScale && lo > 0.0f)
            return lo * std::pow(r.maxValue / lo, uniform(0.0f, 1.0f));
        return uniform(lo, r.maxValue);
    };
    bool bypassed = false;
    for (size_t pos = 0; pos < total;) {
        if (chance(0.4f)) {
            for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
                const ZRCompressorParamInfo& r = anyRow();
                s.events.push_back({Event::Set, r.address, randomValue(r), 0});
            }
        }
        if (chance(0.04f)) {
            const ZRCompressorParamInfo& r = anyRow();
            s.events.push_back({Event::Ramp, r.address, randomValue(r), static_cast<int>(rng() % 3000)});
        }
        if (chance(bypassed ? 0.2f : 0.02f)) {
            bypassed = !bypassed;
            s.events.push_back({Event::Bypass, 0, bypassed ? 1.0f : 0.0f, 0});
        }
        const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(s.maxBlock));
        s.events.push_back({Event::Process, 0, 0.0f, n});
        pos += static_cast<size_t>(n);
    }
    return s;
}

TEST(Render, EveryPathMatchesTheReferenceUnderRandomAutomation)
{
    // Each path's own bookkeeping sits behind a few settings; rows with a focus keep a style
    // and automate what that path decides on most of the time.
    const std::vector<unsigned> ballistics = {kHoldId, kThresholdId, kAttackId, kReleaseId, kAutoReleaseId, kRatioId};
    const std::vector<unsigned> gains = {kMixId, kDryGainId, kMakeupId, kInputGainId, kOutputGainId, kAutoGainId};
    struct Row {
        uint32_t seed;
        double rate;
        int channels;
        test::Settings initial;
        std::vector<unsigned> focus;
    } rows[] = {
        {1, 44100, 2, {}, {}}, {2, 48000, 2, {}, {}}, {3, 96000, 2, {}, {}}, {4, 44100, 1, {}, {}},
        {5, 48000, 1, {}, {}}, {6, 96000, 1, {}, {}}, {7, 48000, 2, {}, {}}, {8, 44100, 2, {}, {}},
        {9, 96000, 2, {}, {}}, {10, 48000, 1, {}, {}}, {11, 44100, 2, {}, {}}, {12, 96000, 1, {}, {}},
        {13, 48000, 2, {{kStyleId, kStyleClassic}}, ballistics},
        {14, 44100, 2, {{kStyleId, kStyleBus}, {kStereoLinkId, 0}}, ballistics},
        {15, 96000, 2, {{kStyleId, kStylePunch}}, ballistics},
        {16, 48000, 2, {{kStyleId, kStyleVocal}, {kHoldId, 20}}, ballistics},
        {17, 48000, 1, {{kStyleId, kStyleClassic}}, ballistics},
        {18, 44100, 2, {{kStyleId, kStyleOpto}}, ballistics},
        {19, 48000, 2, {{kStyleId, kStyleClassic}, {kStereoLinkId, 50}}, gains},
        {20, 96000, 2, {{kStyleId, kStylePump}}, gains},
        {22, 48000, 2, {{kStyleId, kStyleClassic}, {kHoldId, 50}}, {kHoldId}},
        {23, 44100, 2, {{kStyleId, kStyleBus}, {kHoldId, 50}, {kStereoLinkId, 0}}, {kHoldId, kThresholdId}},
        {24, 48000, 2, {{kHoldId, 50}}, {kHoldId}},
        {21, 48000, 2, {{kDetectorHighPassId, 1}, {kDetectorLowPassId, 1}},
         {kDetectorHighPassId, kDetectorLowPassId, kDetectorHighPassFreqId, kDetectorLowPassFreqId, kDetectionId,
          kListenDetectorId, kStereoLinkId}},
    };
    size_t compared = 0, total = 0;
    const std::pair<differential::Path, const char*> paths[] = {
        {differential::Path::Sse2, "SSE2"}, {differential::Path::Avx2, "AVX2"}, {differential::Path::Scalar, "scalar"}};
    for (const Row& r : rows) {
        const differential::Script script = automationScript(r.seed, r.rate, r.channels, r.initial, r.focus);
        for (const auto& [path, name] : paths) {
            if (path == differential::Path::Avx2 && !Kernel::Impl::avx2Supported())
                continue;
            const differential::Result res = differential::compare(script, path);
            EXPECT_LE(res.worst, 1.0) << name << ", seed " << r.seed << ", " << r.rate << " Hz, " << r.channels
                                      << " channels: frame " << res.at << ": " << res.got[0] << ", " << res.got[1]
                                      << " vs " << res.expected[0] << ", " << res.expected[1];
            compared += res.compared;
            total += res.total;
        }
    }
    // Scripts whose gain sits pinned somewhere are compared up to there; most run to the end.
    EXPECT_GE(compared, total * 3 / 4);
}

// The vector paths keep the detector state as the per-sample form does: the reduction age
// (attacks since the gain last recovered) after bursts, and the gain and average; level
// detectors and linked feedback ones.
TEST(Render, DetectorStateMatchesThePerSampleForm)
{
    Stereo in(30000);
    for (size_t i = 0; i < in.size(); ++i) {
        const bool burst = (i / 6000) % 2 == 0;  // burst, silence, burst, ...
        const float s = burst ? 0.6f * static_cast<float>(std::sin(i * 0.071)) : 0.0f;
        in.l[i] = s;
        in.r[i] = 0.5f * s;
    }
    in.l.resize(27777);  // end inside the third burst
    in.r.resize(27777);
    // A short release lets the gain recover in every silence, which restarts the age.
    const Settings rows[] = {{{kThresholdId, -30}, {kReleaseId, 5}},
                             {{kStyleId, 2}, {kThresholdId, -24}, {kReleaseId, 5}},
                             {{kThresholdId, -30}, {kStereoLinkId, 0}, {kReleaseId, 5}},
                             {{kStyleId, 1}, {kThresholdId, -30}, {kReleaseId, 5}},
                             {{kStyleId, 5}, {kThresholdId, -30}, {kReleaseId, 5}},
                             {{kThresholdId, -30}, {kReleaseId, 5}, {kHoldId, 20}},
                             {{kStyleId, 2}, {kThresholdId, -24}, {kReleaseId, 5}, {kHoldId, 0.1f}}};
    for (const Settings& settings : rows) {
        for (int block : {512, 301}) {
            KestleCompressorDetector ref[2], fast[2];
            for (bool scalar : {true, false}) {
                auto k = makeKernel(settings);
                k->internals().scalarDetectors = scalar;
                test::run(*k, in, 2, block);
                (scalar ? ref : fast)[0] = k->internals().detectorA;
                (scalar ? ref : fast)[1] = k->internals().detectorB;
            }
            for (int c = 0; c < 2; ++c) {
                EXPECT_GT(ref[c].reductionAge, 100) << block;
                EXPECT_EQ(fast[c].reductionAge, ref[c].reductionAge) << block << " detector " << c;
                EXPECT_NEAR(fast[c].gainDb, ref[c].gainDb, 1e-3f) << block;
                EXPECT_NEAR(fast[c].meanSquare, ref[c].meanSquare, 1e-5f * ref[c].meanSquare) << block;
            }
        }
    }
}

// A reduction that outlasts the program-dependent release's slow point, then recovers:
// each path keeps the age and gain of the per-sample form at the end of the rise (the age
// past the slow point) and after the restart.
TEST(Render, SustainedReductionAgesAsThePerSampleForm)
{
    const Stereo all = signalFor(Signal::RisingThenSilent, 48000);
    auto part = [&](size_t from, size_t to) {
        Stereo p(to - from);
        std::copy(all.l.begin() + from, all.l.begin() + to, p.l.begin());
        std::copy(all.r.begin() + from, all.r.begin() + to, p.r.begin());
        return p;
    };
    const Stereo rise = part(0, 30000), rest = part(30000, all.size());
    // A short release lets the gain recover in the silence, which restarts the age.
    const Settings rows[] = {{{kStyleId, kStyleVocal}, {kThresholdId, -40}, {kReleaseId, 5}},
                             {{kThresholdId, -40}, {kAutoReleaseId, 1}, {kStereoLinkId, 0}, {kReleaseId, 5}},
                             {{kStyleId, kStyleVocal}, {kThresholdId, -40}, {kReleaseId, 5}, {kHoldId, 30}}};
    for (const Settings& settings : rows) {
        for (int block : {512, 301}) {
            KestleCompressorDetector ref[2][2], got[2][2];  // [after the rise, at the end][detector]
            for (Path path : {Path::Scalar, Path::Sse2, Path::Avx2}) {
                if (path == Path::Avx2 && !Kernel::Impl::avx2Supported())
                    continue;
                auto k = makeKernel(settings);
                k->internals().scalarDetectors = path == Path::Scalar;
                k->internals().avx2Path = path == Path::Avx2;
                auto& d = path == Path::Scalar ? ref : got;
                test::run(*k, rise, 2, block);
                d[0][0] = k->internals().detectorA, d[0][1] = k->internals().detectorB;
                test::run(*k, rest, 2, block);
                d[1][0] = k->internals().detectorA, d[1][1] = k->internals().detectorB;
                if (path == Path::Scalar)
                    continue;
                for (int when = 0; when < 2; ++when) {
                    for (int c = 0; c < 2; ++c) {
                        // A path whose levels round differently may decide a tie between
                        // attack and release the other way.
                        EXPECT_NEAR(got[when][c].reductionAge, ref[when][c].reductionAge, 2)
                            << block << " " << static_cast<int>(path) << " detector " << c << " at " << when;
                        EXPECT_NEAR(got[when][c].gainDb, ref[when][c].gainDb, 1e-3f) << block;
                    }
                }
            }
            for (int c = 0; c < 2; ++c) {
                EXPECT_GT(ref[0][c].reductionAge, kReleaseAgeSlow);
                EXPECT_LE(ref[1][c].reductionAge, 8000);  // restarted in the silence: the last 8000 samples at most
            }
        }
    }
}

// [SECTION] cases in closed form

TEST(Render, LookaheadDelaysTheAudioAndTheReductionArrivesWithTheStep)
{
    // Punch with the fastest attack: the step is reduced from its first delayed sample on.
    auto k = makeKernel({{kLookaheadId, 5}, {kStyleId, kStylePunch}, {kAttackId, 0.005f}, {kThresholdId, -20},
                         {kRatioId, 100}});
    Stereo in(2400, 0.01f, 0.01f);
    for (size_t i = 1000; i < in.size(); ++i)
        in.l[i] = in.r[i] = 1.0f;
    const Stereo out = test::run(*k, in, 2, 512);
    for (size_t i = 240; i < 1000; ++i)
        ASSERT_NEAR(out.l[i], 0.01f, 1e-6f) << i;
    // The detector heard the step 240 samples before the audio arrives with it.
    EXPECT_LT(out.l[1100], 0.005f);
    EXPECT_NEAR(test::db(out.l[1240]), -20.0f, 0.01f);
    EXPECT_NEAR(test::db(out.r[1239]), -40.0f - 20.0f, 0.01f);
    EXPECT_EQ(out.l[239], 0.0f);
}

TEST(Render, MixBoostAndDryPathInClosedForm)
{
    // Limiting a constant 0 dBFS input at -6.0206 dB gives a gain of exactly 0.5.
    const Settings limit = {{kStyleId, kStylePunch}, {kAttackId, 0.005f}, {kThresholdId, -6.0206f}, {kRatioId, 100}};
    struct Row {
        const char* what;
        Settings extra;
        float expected;  // output for an input of 1.0
    } rows[] = {
        {"mix 100", {}, 0.5f},
        {"mix 200 squares the gain", {{kMixId, 200}}, 0.25f},
        {"mix 150", {{kMixId, 150}}, std::pow(0.5f, 1.5f)},
        {"mix 0, dry off: input times output gain", {{kMixId, 0}, {kOutputGainId, -6}}, std::pow(10.0f, -6.0f / 20)},
        {"mix 50", {{kMixId, 50}}, 0.75f},
        {"parallel dry at 0 dB", {{kDryGainId, 0}}, 1.5f},
        {"makeup acts on the wet signal only", {{kMixId, 50}, {kMakeupId, 6.0206f}}, 1.0f},
        {"output gain on everything", {{kDryGainId, 0}, {kOutputGainId, 6.0206f}}, 3.0f},
    };
    for (const Row& r : rows) {
        Settings s = limit;
        s.insert(s.end(), r.extra.begin(), r.extra.end());
        auto k = makeKernel(s);
        const Stereo out = test::run(*k, Stereo(4800, 1.0f, 1.0f));
        EXPECT_NEAR(out.l.back(), r.expected, 2e-4f * r.expected) << r.what;
        EXPECT_NEAR(out.r.back(), r.expected, 2e-4f * r.expected) << r.what;
    }
}

TEST(Render, DetectionModesOnEqualLeftOnlyAndOppositeSignals)
{
    // Constant signals limited at -6.0206 dB; expected steady left and right outputs.
    const float g = 0.5f, h = std::sqrt(0.5f);
    struct Row {
        const char* what;
        int detection;
        float link;
        float l, r;  // input
        float outL, outR;
    } rows[] = {
        {"stereo, equal", 0, 100, 1, 1, g, g},
        {"stereo, left only, linked", 0, 100, 1, 0, g, 0},
        {"stereo, opposite", 0, 0, 1, -1, g, -g},
        {"mid, equal: all mid", 1, 100, 1, 1, g, g},
        {"side, equal: untouched", 2, 100, 1, 1, 1, 1},
        {"side, opposite: all side", 2, 100, 1, -1, g, -g},
        {"mid, opposite: untouched", 1, 100, 1, -1, 1, -1},
        {"mid-biased, opposite: side at half the dB", 3, 0, 1, -1, h, -h},
        {"side-biased, equal: mid at half the dB", 4, 0, 1, 1, h, h},
    };
    for (const Row& r : rows) {
        auto k = makeKernel({{kStyleId, kStylePunch}, {kAttackId, 0.005f}, {kThresholdId, -6.0206f},
                             {kRatioId, 100}, {kDetectionId, static_cast<float>(r.detection)}, {kStereoLinkId, r.link}});
        const Stereo out = test::run(*k, Stereo(4800, r.l, r.r));
        EXPECT_NEAR(out.l.back(), r.outL, 2e-4f) << r.what;
        EXPECT_NEAR(out.r.back(), r.outR, 2e-4f) << r.what;
    }
}

TEST(Render, StereoLinkSharesTheReductionWithTheSilentChannel)
{
    for (float link : {0.0f, 100.0f}) {
        auto k = makeKernel({{kThresholdId, -20}, {kRatioId, 4}, {kStereoLinkId, link}});
        test::run(*k, Stereo(9600, 1.0f, 0.0f));
        const Kernel::Impl& impl = k->internals();
        EXPECT_LT(impl.detectorA.gainDb, -10.0f);
        if (link == 100.0f) {
            EXPECT_EQ(impl.detectorB.gainDb, impl.detectorA.gainDb);
        } else {
            EXPECT_EQ(impl.detectorB.gainDb, 0.0f);
        }
    }
}

// The AVX2 copy's detector filters (multiply-adds, the low-pass a group behind the
// high-pass) against the baseline copy's, through the listened detector signal and far
// inside the reference tolerance: at the lowest corners at 96 kHz (the worst conditioned),
// in host blocks that leave odd and short control blocks, in place (mid/side) and not, and
// over a block whose high-passed samples overflow a float into the low-pass. A corner of 0
// leaves that filter off.
TEST(Render, DetectorFiltersMatchAcrossCopies)
{
    if (!Kernel::Impl::avx2Supported())
        GTEST_SKIP() << "no AVX2";
    struct Row {
        float hp, lp;
        int detection;
        bool overflow;
    } rows[] = {{10, 10, 0, false}, {10, 43000, 1, false}, {120, 6000, 2, false}, {300, 3000, 0, true},
                {10, 0, 0, false}, {0, 10, 1, false}, {80, 0, 2, true}};
    for (const Row& r : rows) {
        const Settings s = {{kListenDetectorId, 1},
                            {kDetectorHighPassId, r.hp > 0 ? 1.0f : 0.0f},
                            {kDetectorHighPassFreqId, r.hp > 0 ? r.hp : 100.0f},
                            {kDetectorLowPassId, r.lp > 0 ? 1.0f : 0.0f},
                            {kDetectorLowPassFreqId, r.lp > 0 ? r.lp : 8000.0f},
                            {kDetectionId, static_cast<float>(r.detection)}};
        auto avx2 = makeKernel(s, 96000.0, 512);
        auto baseline = makeKernel(s, 96000.0, 512);
        baseline->internals().avx2Path = false;
        Stereo in = test::noise(20000, 0.8f, 5);
        if (r.overflow) {
            in.l[9000] = 3.4e38f;
            in.l[9001] = -3.4e38f;
        }
        const Stereo a = test::run(*avx2, in, 2, 45);
        const Stereo b = test::run(*baseline, in, 2, 45);
        for (size_t i = 0; i < in.size(); ++i) {
            for (const auto& [x, y] : {std::pair{a.l[i], b.l[i]}, std::pair{a.r[i], b.r[i]}}) {
                if (x != y) {
                    ASSERT_NEAR(x, y, 1e-5f * (std::fabs(y) + 1e-3f)) << r.hp << ", " << r.lp << " at " << i;
                }
            }
        }
    }
}

TEST(Render, NonFiniteInputNeverReachesTheOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Settings styles[] = {
        {{kThresholdId, -30}},
        {{kStyleId, 1}, {kThresholdId, -30}, {kDetectionId, 3}},
        {{kThresholdId, -30}, {kDetectorHighPassId, 1}, {kDetectorLowPassId, 1}, {kMixId, 150}, {kDryGainId, 0}},
        {{kListenDetectorId, 1}, {kDetectorHighPassId, 1}, {kDetectionId, 1}},
    };
    for (const Settings& s : styles) {
        auto clean = makeKernel(s);
        auto dirty = makeKernel(s);
        Stereo in = test::noise(48000, 0.5f, 11);
        Stereo poisoned = in;
        poisoned.l[700] = nan;
        in.l[700] = 0.0f;  // a NaN reads as silence
        poisoned.r[3000] = inf;
        poisoned.l[3001] = -inf;
        const Stereo a = test::run(*clean, in);
        const Stereo b = test::run(*dirty, poisoned);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_FALSE(std::isnan(b.l[i]) || std::isnan(b.r[i])) << i;
            if (i < 3000) {
                ASSERT_EQ(a.l[i], b.l[i]) << i;
            }
        }
        // Filters, detectors and feedback recover from the infinite samples.
        EXPECT_NEAR(b.l.back(), a.l.back(), 0.02f);
        EXPECT_NEAR(b.r.back(), a.r.back(), 0.02f);
        const MeterSnapshot m = dirty->readMeters();
        EXPECT_FALSE(std::isnan(m.outRms[0]) || std::isnan(m.inRms[1]) || std::isnan(m.inMidRms));
    }
}

}  // namespace
}  // namespace corvane::compressor
