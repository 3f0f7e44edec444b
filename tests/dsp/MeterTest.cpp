// Loudness meter and the meter feed.
//
// [SECTION] loudness meter
// [SECTION] loudness meter: the AVX2 copy
// [SECTION] meter feed
#include "KernelTestUtil.h"
#include "dsp/KernelImpl.h"
#include "dsp/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace corvane::compressor {
namespace {

using dsp::LoudnessMeter;

// [SECTION] loudness meter

TEST(Loudness, FullScaleSineReadsZeroLufsStereoAndMinusThreeMono)
{
    struct Row {
        double rate;
        bool stereo;
        float lufs;
    } rows[] = {{48000, true, 0.0f}, {48000, false, -3.0f}, {44100, true, 0.0f}, {44100, false, -3.0f}};
    for (const Row& r : rows) {
        LoudnessMeter m;
        m.prepare(r.rate);
        const test::Stereo s = test::sine(static_cast<size_t>(r.rate * 3.5), 1000.0, 1.0f, r.rate);
        for (size_t pos = 0; pos < s.size(); pos += 1000) {
            const int n = static_cast<int>(std::min<size_t>(1000, s.size() - pos));
            m.process(s.l.data() + pos, r.stereo ? s.r.data() + pos : nullptr, n);
        }
        EXPECT_NEAR(m.momentary(), r.lufs, 0.01f) << r.rate;
        EXPECT_NEAR(m.shortTerm(), r.lufs, 0.01f) << r.rate;
    }
}

TEST(Loudness, EarlyWindowsAverageTheStepsSeenSoFar)
{
    LoudnessMeter m;
    m.prepare(48000);
    EXPECT_EQ(m.stepLength(), 4800);
    EXPECT_EQ(m.momentary(), LoudnessMeter::kNoValue);
    // Steps of known weighted power: a 1 kHz sine at amplitude a reads 20 log10(a) LUFS.
    const float amps[] = {1.0f, 0.5f, 0.25f, 0.125f, 1.0f, 1.0f};
    double powers[6];
    for (int s = 0; s < 6; ++s)
        powers[s] = static_cast<double>(amps[s]) * amps[s];  // 10^(LUFS / 10) of a sine at a
    std::vector<float> tone(4800);
    double seen = 0;
    for (int s = 0; s < 6; ++s) {
        for (int i = 0; i < 4800; ++i)
            tone[i] = amps[s] * static_cast<float>(std::sin(2 * 3.14159265358979 * 1000.0 * (s * 4800 + i) / 48000));
        m.process(tone.data(), tone.data(), 4800);
        seen += powers[s];
        const int n = s + 1;
        double recent = 0;
        for (int j = std::max(0, n - 4); j < n; ++j)
            recent += powers[j];
        recent /= std::min(n, 4);
        // The first step includes the filters' settling; allow for it there.
        const float tol = s == 0 ? 0.2f : 0.05f;
        EXPECT_NEAR(m.momentary(), 10 * std::log10(recent), tol) << "step " << n;
        EXPECT_NEAR(m.shortTerm(), 10 * std::log10(seen / n), tol) << "step " << n;
    }
}

TEST(Loudness, SilenceNaNAndOverflow)
{
    LoudnessMeter m;
    m.prepare(44100);
    EXPECT_EQ(m.stepLength(), 4410);
    std::vector<float> zero(44100, 0.0f);
    m.process(zero.data(), zero.data(), 44100);
    EXPECT_EQ(m.momentary(), LoudnessMeter::kNoValue);
    EXPECT_EQ(m.shortTerm(), LoudnessMeter::kNoValue);
    std::vector<float> nan(4410, std::numeric_limits<float>::quiet_NaN());
    m.process(nan.data(), nullptr, 4410);
    EXPECT_EQ(m.momentary(), LoudnessMeter::kNoValue);

    std::vector<float> big(100, std::numeric_limits<float>::infinity());
    m.process(big.data(), big.data(), 100);
    const test::Stereo s = test::sine(44100 * 4, 1000.0, 1.0f, 44100);
    m.process(s.l.data(), s.r.data(), static_cast<int>(s.size()));
    EXPECT_NEAR(m.momentary(), 0.0f, 0.01f);
}

// [SECTION] loudness meter: the AVX2 copy

// Feeds the same blocks to a baseline and an AVX2 meter and compares them after every call:
// the published values, the unfinished step's sum and the newest finished step.
struct CopyPair {
    LoudnessMeter base, fast;

    explicit CopyPair(double rate)
    {
        base.setFastPath(false);
        fast.setFastPath(true);
        base.prepare(rate);
        fast.prepare(rate);
    }
    // Non-finite values must agree in kind (NaN, or infinity of one sign).
    static double relative(double a, double b)
    {
        if (a == b || (std::isnan(a) && std::isnan(b)))
            return 0.0;
        if (!std::isfinite(a) || !std::isfinite(b))
            return std::numeric_limits<double>::infinity();
        return std::abs(a - b) / std::max(std::abs(a), std::abs(b));
    }
    // mono: right channel null; returns false at the first mismatch.
    bool run(const test::Stereo& s, int block, bool mono)
    {
        for (size_t pos = 0; pos < s.size(); pos += static_cast<size_t>(block)) {
            const int n = static_cast<int>(std::min(s.size() - pos, static_cast<size_t>(block)));
            base.process(s.l.data() + pos, mono ? nullptr : s.r.data() + pos, n);
            fast.process(s.l.data() + pos, mono ? nullptr : s.r.data() + pos, n);
            const double sum = relative(base.stepSum(), fast.stepSum());
            const double step = relative(base.stepMean(0), fast.stepMean(0));
            const auto lu = [](float a, float b) {
                return a == b ? 0.0 : std::isnan(a) && std::isnan(b) ? 0.0 : std::abs(static_cast<double>(a) - b);
            };
            if (!(lu(base.momentary(), fast.momentary()) <= 1e-6 && lu(base.shortTerm(), fast.shortTerm()) <= 1e-6
                  && sum <= 1e-9 && step <= 1e-9)) {
                ADD_FAILURE() << "at sample " << pos + n << ": momentary " << base.momentary() << " vs "
                              << fast.momentary() << ", short-term " << base.shortTerm() << " vs "
                              << fast.shortTerm() << ", step sum " << base.stepSum() << " vs " << fast.stepSum()
                              << ", last step " << base.stepMean(0) << " vs " << fast.stepMean(0);
                return false;
            }
        }
        return true;
    }
};

TEST(Loudness, Avx2CopyMatchesTheBaselineOverAnyBlockSize)
{
    if (!LoudnessMeter().fastPath())
        GTEST_SKIP() << "no AVX2/FMA on this processor";
    test::Stereo quietLeft = test::noise(48000, 1e-4f, 7);
    for (float& v : quietLeft.r)
        v *= 3000.0f;
    test::Stereo lowSine = test::sine(48000, 45.0, 0.7f);
    for (size_t i = 0; i < lowSine.size(); ++i)
        lowSine.r[i] = 0.3f * lowSine.l[i] + 0.01f * static_cast<float>(i % 37);
    struct Row {
        const char* name;
        double rate;
        const test::Stereo* signal;
    };
    const test::Stereo noise = test::noise(60000, 0.5f, 3);
    const test::Stereo sine = test::sine(60000, 997.0, 0.9f);
    const Row rows[] = {{"noise", 48000, &noise},         {"sine", 48000, &sine},
                        {"noise 44.1k", 44100, &noise},   {"unequal channels", 48000, &quietLeft},
                        {"low sine plus ramp", 96000, &lowSine}};
    for (const Row& r : rows) {
        for (int block : {1, 7, 301, 512, 4096}) {
            for (bool mono : {false, true}) {
                CopyPair p(r.rate);
                EXPECT_TRUE(p.run(*r.signal, block, mono)) << r.name << ", block " << block << (mono ? ", mono" : "");
                EXPECT_NE(p.fast.momentary(), LoudnessMeter::kNoValue) << r.name;
            }
        }
    }
}

TEST(Loudness, Avx2CopyHandlesNaNInfinityAndChannelChangesLikeTheBaseline)
{
    if (!LoudnessMeter().fastPath())
        GTEST_SKIP() << "no AVX2/FMA on this processor";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    test::Stereo s = test::noise(30000, 0.4f, 11);
    for (size_t i = 0; i < s.size(); i += 97)
        s.l[i] = nan;
    for (size_t i = 5; i < s.size(); i += 131)
        s.r[i] = nan;
    test::Stereo burst = test::noise(20000, 0.4f, 12);
    // Non-finite step sums: cleared at the end of the call; with 4096-sample blocks the
    // first also ends a step inside its call.
    burst.r[1234] = inf;
    burst.l[15000] = -inf;
    for (int block : {7, 512, 4096}) {
        CopyPair p(48000);
        ASSERT_TRUE(p.run(s, block, false)) << "block " << block;
        ASSERT_TRUE(p.run(burst, block, false)) << "block " << block;
        // Mono calls leave the right sections alone; stereo picks them up again.
        ASSERT_TRUE(p.run(s, block, true)) << "block " << block;
        ASSERT_TRUE(p.run(s, block, false)) << "block " << block;
        EXPECT_TRUE(std::isfinite(p.fast.stepSum()));
    }
}

// The AVX2 copy leaves a call's last high-pass samples to the start of the next call. That
// must change nothing: a meter whose step sum is read after every call (which finishes any
// such tail at once) and one left alone agree exactly, through blocks shorter than the tail,
// sizes that are no multiple of it, mono switches, steps ending inside a tail or with its
// last sample, and an infinite burst.
TEST(Loudness, Avx2TailLeftToTheNextCallChangesNoBit)
{
    if (!LoudnessMeter().fastPath())
        GTEST_SKIP() << "no AVX2/FMA on this processor";
    test::Stereo s = test::noise(96000, 0.4f, 21);
    s.l[70001] = std::numeric_limits<float>::infinity();
    const int pattern[] = {16, 16, 3, 512, 9, 8, 100, 4795, 7, 64, 33};
    LoudnessMeter eager, lazy;
    eager.prepare(48000);
    lazy.prepare(48000);
    size_t pos = 0;
    double lastStep = lazy.stepMean(0);
    for (int call = 0; pos < s.size(); ++call) {
        // 16-sample calls first: steps of 4800 samples end exactly at the end of a call.
        const int want = call < 600 ? 16 : pattern[call % std::size(pattern)];
        const int n = static_cast<int>(std::min<size_t>(s.size() - pos, static_cast<size_t>(want)));
        const bool mono = (call / 5) % 3 == 2;
        for (LoudnessMeter* m : {&eager, &lazy})
            m->process(s.l.data() + pos, mono ? nullptr : s.r.data() + pos, n);
        eager.stepSum();
        // A step's mean is published by the call that completes it.
        const double before = lastStep;
        lastStep = lazy.stepMean(0);
        if (pos + n < 70000) {
            ASSERT_EQ(before != lastStep, (pos + n) / 4800 != pos / 4800) << "call ending at " << pos + n;
        }
        pos += static_cast<size_t>(n);
        ASSERT_EQ(std::bit_cast<uint32_t>(eager.momentary()), std::bit_cast<uint32_t>(lazy.momentary())) << pos;
        ASSERT_EQ(std::bit_cast<uint32_t>(eager.shortTerm()), std::bit_cast<uint32_t>(lazy.shortTerm())) << pos;
        ASSERT_EQ(std::bit_cast<uint64_t>(eager.stepMean(0)), std::bit_cast<uint64_t>(lazy.stepMean(0))) << pos;
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(eager.stepSum()), std::bit_cast<uint64_t>(lazy.stepSum()));
    EXPECT_NE(lazy.momentary(), LoudnessMeter::kNoValue);
}

// [SECTION] meter feed

TEST(Meters, PeaksAccumulateUntilDrainedAndMonoCopiesLeft)
{
    auto k = test::makeKernel({});
    k->readMeters();
    test::run(*k, test::Stereo(256, 0.5f, -0.25f), 2, 128);
    test::run(*k, test::Stereo(256, 0.1f, 0.1f), 2, 128);
    MeterSnapshot s = k->readMeters();
    EXPECT_EQ(s.blocks, 4u);
    EXPECT_FLOAT_EQ(s.inPeak[0], 0.5f);
    EXPECT_FLOAT_EQ(s.inPeak[1], 0.25f);
    EXPECT_FLOAT_EQ(s.outPeak[0], 0.5f);
    EXPECT_FLOAT_EQ(s.inMidPeak, 0.125f);
    EXPECT_FLOAT_EQ(s.inSidePeak, 0.375f);
    EXPECT_EQ(s.minGainDb, 0.0f);
    s = k->readMeters();
    EXPECT_EQ(s.blocks, 0u);
    EXPECT_EQ(s.inPeak[0], 0.0f);
    EXPECT_EQ(s.inSidePeak, 0.0f);

    auto m = test::makeKernel({});
    test::Stereo mono(512, 0.3f, 0.9f);
    test::run(*m, mono, 1, 512);
    s = m->readMeters();
    EXPECT_EQ(s.inPeak[1], s.inPeak[0]);
    EXPECT_EQ(s.outPeak[1], s.outPeak[0]);
    EXPECT_EQ(s.inRms[1], s.inRms[0]);
    EXPECT_EQ(s.outSidePeak, 0.0f);
    EXPECT_FLOAT_EQ(s.outMidPeak, 0.3f);
}

TEST(Meters, InputMetersShowTheSignalAfterTheInputGain)
{
    auto k = test::makeKernel({{kInputGainId, 6.0206f}});
    k->readMeters();
    test::run(*k, test::Stereo(4800, 0.25f, 0.125f));
    const MeterSnapshot s = k->readMeters();
    EXPECT_NEAR(s.inPeak[0], 0.5f, 1e-4f);
    EXPECT_NEAR(s.inPeak[1], 0.25f, 1e-4f);
    EXPECT_NEAR(s.inMidPeak, 0.375f, 1e-4f);
    EXPECT_NEAR(s.inSidePeak, 0.125f, 1e-4f);
    EXPECT_NEAR(s.outMidPeak, 0.375f, 1e-4f);  // no compression at threshold 0
}

TEST(Meters, RmsBallisticsDoNotDependOnTheBlockSize)
{
    float rms[3];
    const int blocks[3] = {32, 100, 2048};
    for (int b = 0; b < 3; ++b) {
        auto k = test::makeKernel({}, 48000.0, 2048);
        test::run(*k, test::Stereo(14400, 1.0f, 0.5f), 2, blocks[b]);  // 300 ms of DC
        rms[b] = k->readMeters().inRms[0];
    }
    // One time constant: mean square 1 - 1/e.
    for (float r : rms)
        EXPECT_NEAR(r * r, 1.0f - std::exp(-1.0f), 1e-3f);
    EXPECT_NEAR(rms[0], rms[2], 1e-4f);
}

// Both copies of the meter sums (SSE2, and AVX2 where the processor has it) read the same,
// including odd block lengths that leave a tail, mono, and NaN input.
TEST(Meters, BaselineAndAvx2SumsAgree)
{
    if (!Kernel::Impl::avx2Supported())
        GTEST_SKIP() << "no AVX2 copy in this build, or no AVX2 on this processor";
    test::Stereo in = test::noise(4803, 0.7f, 9);
    in.l[100] = std::numeric_limits<float>::quiet_NaN();
    for (int channels : {2, 1}) {
        MeterSnapshot m[2];
        for (int path = 0; path < 2; ++path) {
            auto k = test::makeKernel({{kThresholdId, -20}, {kInputGainId, 3}});
            k->internals().avx2Path = path == 1;
            test::run(*k, in, channels, 301);
            m[path] = k->readMeters();
        }
        EXPECT_EQ(m[0].blocks, m[1].blocks);
        for (float MeterSnapshot::*f : {&MeterSnapshot::inMidPeak, &MeterSnapshot::inSidePeak, &MeterSnapshot::outMidPeak,
                                       &MeterSnapshot::outSidePeak, &MeterSnapshot::inMidRms, &MeterSnapshot::inSideRms,
                                       &MeterSnapshot::outMidRms, &MeterSnapshot::outSideRms, &MeterSnapshot::momentary,
                                       &MeterSnapshot::shortTerm, &MeterSnapshot::minGainDb})
            EXPECT_NEAR(m[0].*f, m[1].*f, 1e-4f * (1.0f + std::fabs(m[0].*f))) << channels;
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(m[0].inRms[c], m[1].inRms[c], 1e-5f) << channels;
            EXPECT_NEAR(m[0].outRms[c], m[1].outRms[c], 1e-5f) << channels;
            EXPECT_NEAR(m[0].outPeak[c], m[1].outPeak[c], 1e-5f) << channels;
            EXPECT_EQ(m[0].inPeak[c], m[1].inPeak[c]) << channels;
        }
    }
}

// The AVX2 path gathers the mid/side and output sums block by block and folds them once per
// call; the cells must hold bit for bit what one pass over each call's buffers gives
// (QVKMidSideMeter::publishAvx2, peakAndSumOfSquaresAvx2), over calls that end inside a group
// of eight or span several blocks, with one channel, processed in place (the input read
// before the output overwrites it), and with one buffer for both output channels.
TEST(Meters, Avx2BlockSumsEqualOnePassOverEachCall)
{
    if (!Kernel::Impl::avx2Supported())
        GTEST_SKIP() << "no AVX2 copy in this build, or no AVX2 on this processor";
    enum Layout { kApart, kInPlace, kSharedOutput, kMono };
    const int calls[] = {1, 7, 8, 31, 32, 33, 100, 301, 64, 16};
    for (Layout layout : {kApart, kInPlace, kSharedOutput, kMono}) {
        auto k = test::makeKernel({{kThresholdId, -20}, {kInputGainId, -3}});
        Kernel::Impl& impl = k->internals();
        impl.avx2Path = true;
        QVKMidSideMeter refIn, refOut;
        MeterCells refCells;
        const float inputGain = std::pow(10.0f, -3.0f / 20.0f);
        const int channels = layout == kMono ? 1 : 2;
        test::Stereo src = test::noise(1024, 0.8f, 5);
        src.l[40] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> inL, inR, outL(512), outR(512);
        size_t pos = 0;
        for (int round = 0; round < 3; ++round) {
            for (int n : calls) {
                inL.assign(src.l.begin() + pos, src.l.begin() + pos + n);
                inR.assign(src.r.begin() + pos, src.r.begin() + pos + n);
                pos = (pos + static_cast<size_t>(n)) % 512;
                const std::vector<float> hostL = inL, hostR = inR;  // as they arrived
                const float* ip[2] = {inL.data(), inR.data()};
                float* op[2] = {outL.data(), outR.data()};
                if (layout == kInPlace) {
                    op[0] = inL.data();
                    op[1] = inR.data();
                } else if (layout == kSharedOutput) {
                    op[1] = outL.data();
                }
                k->process(ip, op, channels, n);

                refIn.publishAvx2(hostL.data(), channels == 2 ? hostR.data() : nullptr, n, 48000.0, inputGain);
                BlockMeters sums;
                if (channels == 2) {
                    refOut.publishAvx2(op[0], op[1], n, 48000.0, 1.0f, sums.outPeak, sums.outSum);
                } else {
                    dsp::peakAndSumOfSquaresAvx2(op[0], n, sums.outPeak[0], sums.outSum[0]);
                    refOut.publishAvx2(op[0], nullptr, n, 48000.0, 1.0f);
                }
                refCells.fold(sums, channels, n, 48000.0);

                auto bits = [](const std::atomic<float>& cell) { return std::bit_cast<uint32_t>(cell.load()); };
                const QVKMidSideMeter* got[2] = {&impl.inMidSide, &impl.outMidSide};
                const QVKMidSideMeter* want[2] = {&refIn, &refOut};
                for (int m = 0; m < 2; ++m) {
                    ASSERT_EQ(bits(got[m]->midPeak), bits(want[m]->midPeak)) << layout << " " << n << " " << m;
                    ASSERT_EQ(bits(got[m]->sidePeak), bits(want[m]->sidePeak)) << layout << " " << n << " " << m;
                    ASSERT_EQ(bits(got[m]->midMeanSquare), bits(want[m]->midMeanSquare)) << layout << " " << n << " " << m;
                    ASSERT_EQ(bits(got[m]->sideMeanSquare), bits(want[m]->sideMeanSquare)) << layout << " " << n << " " << m;
                }
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(bits(impl.meters.outPeak[c]), bits(refCells.outPeak[c])) << layout << " " << n;
                    ASSERT_EQ(bits(impl.meters.outMeanSquare[c]), bits(refCells.outMeanSquare[c])) << layout << " " << n;
                }
            }
        }
    }
}

TEST(Meters, GainReductionInDbWithAFloorForZeroGain)
{
    struct Row {
        float gain, db;
    } rows[] = {{1.0f, 0.0f}, {0.5f, -6.0206f}, {0.001f, -60.0f}, {0.0f, -120.0f}, {5e-7f, -120.0f}};
    for (const Row& r : rows) {
        MeterCells cells;
        BlockMeters m;
        m.gainMin = r.gain;
        cells.fold(m, 2, 64, 48000.0);
        EXPECT_NEAR(cells.minGainDb.load(), r.db, 1e-3f) << r.gain;
    }
    // Folds between drains keep the lowest gain's dB value, however close the gains lie
    // (the fold skips the logarithm for gains that cannot lower the cell).
    MeterCells cells;
    const float gains[] = {0.5f, 0.5f, 0.50001f, 0.49999f, 0.7f, -1.0f, 0.9f, 0.89999f, 0.95f,
                           -1.0f, 0.0f, 1.1e-6f, 1e-6f, 0.3f, -1.0f, 1.0f, 0.99999f};
    float lowest = 0.0f;
    for (float g : gains) {
        if (g < 0.0f) {  // the editor drains
            EXPECT_EQ(cells.minGainDb.exchange(0.0f), lowest);
            lowest = 0.0f;
            continue;
        }
        BlockMeters m;
        m.gainMin = g;
        cells.fold(m, 2, 16, 48000.0);
        lowest = std::min(lowest, g > 0.000001f ? 20.0f * std::log10(g) : -120.0f);
        EXPECT_EQ(cells.minGainDb.load(), lowest) << g;
    }
    // Through the kernel: the lowest gain of the block is reported.
    auto k = test::makeKernel({{kStyleId, kStylePunch}, {kAttackId, 0.005f}, {kThresholdId, -20}, {kRatioId, 100}});
    k->readMeters();
    test::run(*k, test::Stereo(4800, 1.0f, 1.0f));
    EXPECT_NEAR(k->readMeters().minGainDb, -20.0f, 0.01f);
}

}  // namespace
}  // namespace corvane::compressor
