// corvane-render end to end: the tool is run as a program on generated files, through the
// fake gain/delay plug-in (always built) and through the compressor module when it is built.
#include "tools/render/Render.h"

#include "effect/CompressorEffect.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace corvane::render {
namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

// The captured text must include standard error as well, because the tests search it for messages
// that toolFailure and warnOverFullScale print there.
Result runTool(const std::vector<std::string>& args, const fs::path& dir)
{
    return testsupport::runProgram(CORVANE_RENDER_TOOL, args, dir / "stdout.txt");
}

// Gives each test a fresh folder for its inputs, outputs and the captured text, and removes it
// afterwards, so no test can pass on a file left by another.
class Render : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::freshTestFolder("corvane-render"); }
    void TearDown() override { fs::remove_all(dir_); }

    // A deterministic stereo (or mono) test signal: a 220 Hz tone with bursts.
    std::string writeInput(const std::string& name, int channels = 2, size_t frames = 12000)
    {
        Audio a;
        a.sampleRate = 48000.0;
        a.data.assign(size_t(channels), std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i) {
            // The level switches between 0.1 and 0.9 every 2000 frames, which gives a compressor
            // something to react to and makes a shift in time visible.
            const float burst = (i / 2000) % 2 ? 0.9f : 0.1f;
            // Channel 1 runs at twice the frequency of channel 0, so swapped or duplicated
            // channels fail the comparison.
            for (int c = 0; c < channels; ++c)
                a.data[size_t(c)][i] = burst * std::sin(0.0288f * float(i) * float(c + 1));
        }
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(writeAudio(path, a, error)) << error;
        return path;
    }

    Audio readBack(const std::string& path)
    {
        Audio a;
        std::string error;
        // A fatal assertion cannot be used in a function that returns a value, so a failed read is
        // recorded and the test goes on with whatever was read.
        EXPECT_TRUE(readAudio(path, a, error)) << error;
        return a;
    }

    fs::path dir_;
};

const std::string kFake = CORVANE_FAKE_MODULE;

// Output sample i against input sample i - shift, scaled.
void expectShiftedCopy(const Audio& in, const Audio& out, size_t shift, float gain)
{
    // Sizes are checked first because the loops index both signals with one set of bounds. A fatal
    // failure leaves this helper but not the test that called it.
    ASSERT_EQ(out.channels(), in.channels());
    ASSERT_EQ(out.frames(), in.frames());
    for (int c = 0; c < in.channels(); ++c) {
        for (size_t i = 0; i < out.frames(); ++i) {
            // With a shift of 5, samples 0 to 4 must be silent and sample 5 must be input sample 0
            // times the gain.
            const float want = i < shift ? 0.0f : in.data[size_t(c)][i - shift] * gain;
            ASSERT_NEAR(out.data[size_t(c)][i], want, 1e-6f) << "channel " << c << " sample " << i;
        }
    }
}

TEST_F(Render, TrimsOrKeepsLatencyAndAppliesSettings)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        size_t shift;
        float gain;
    };
    const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
    // Each row fixes the shift and gain its options must give. The block size of 37 does not
    // divide the 12007 frames rendered with 7 samples of latency, so the last block is a short
    // one. The bypass row asks for +12 dB that must not be heard, and the last row also mixes the
    // case of the title.
    const std::vector<Row> rows = {
        {"trimmed", {"--set", "Delay=5", "--set", "gain=-6"}, 0, minus6},
        {"kept", {"--set", "Delay=5", "--set", "gain=-6", "--keep-latency"}, 5, minus6},
        {"odd blocks", {"--set", "1=7", "--set", "Gain=-6", "--block", "37"}, 0, minus6},
        {"bypass gives the input back", {"--set", "Delay=3", "--set", "gain=12", "--bypass"}, 0, 1.0f},
        {"later --set wins", {"--set", "gain=12", "--set", "GAIN=0"}, 0, 1.0f},
    };
    const std::string input = writeInput("in.wav");
    // Compares with the file as the tool reads it, not with the generated samples.
    const Audio in = readBack(input);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string output = (dir_ / "out.wav").string();
        std::vector<std::string> args = {"--module", kFake, "-o", output, input};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const Result res = runTool(args, dir_);
        ASSERT_EQ(res.exitCode, 0) << res.out;
        expectShiftedCopy(in, readBack(output), r.shift, r.gain);
    }
}

TEST_F(Render, KeepsChannelsAndConvertsContainers)
{
    // The mono signal goes through 24-bit FLAC on the way in and float AIFF on the way out.
    // Reading the FLAC back for the comparison keeps its rounding out of the result.
    const std::string mono = writeInput("mono.flac", 1, 5000);
    const std::string output = (dir_ / "mono.aiff").string();
    const Result res = runTool({"--module", kFake, mono, "-o", output}, dir_);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    const Audio in = readBack(mono);
    const Audio out = readBack(output);
    EXPECT_EQ(out.channels(), 1);
    expectShiftedCopy(in, out, 0, 1.0f);
    EXPECT_NE(res.out.find("mono"), std::string::npos) << res.out;
}

TEST_F(Render, WarnsWhenTheOutputGoesOverFullScale)
{
    const std::string input = writeInput("in.wav");
    struct Row {
        const char* gain;
        bool warns;
    };
    // The input peaks near 0.9: +6 dB lifts that to about 1.8, over full scale, while 0 dB leaves
    // it below 1.
    for (const Row& r : {Row{"6", true}, Row{"0", false}}) {
        SCOPED_TRACE(r.gain);
        const std::string output = (dir_ / "out.wav").string();
        const Result res =
            runTool({"--module", kFake, "-o", output, input, "--set", std::string("gain=") + r.gain}, dir_);
        ASSERT_EQ(res.exitCode, 0) << res.out;
        // Counted from the written file, which works because a float WAV keeps values above 1
        // instead of clipping them.
        const Overs overs = oversOf(readBack(output));
        EXPECT_EQ(overs.samples > 0, r.warns);
        char expected[160];
        // Built from the counted samples and peak, so the warning must state the right numbers and
        // not merely appear.
        std::snprintf(expected, sizeof expected, "warning: %s goes over full scale in %zu samples (peak %+.2f dBFS)",
                      output.c_str(), overs.samples, 20 * std::log10(double(overs.peak)));
        EXPECT_EQ(res.out.find(expected) != std::string::npos, r.warns) << expected << "\n" << res.out;
        // For the quiet row this also rules out a warning in some other wording.
        EXPECT_EQ(res.out.find("warning") != std::string::npos, r.warns) << res.out;
    }
}

TEST_F(Render, RefusesBadRequestsWithoutWritingOutput)
{
    const std::string input = writeInput("in.wav", 2, 1000);
    const std::string output = (dir_ / "out.wav").string();
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Some rows fail in the option parser with status 2 and others inside run with status 1, so
    // the loop asks only for a status other than 0 and checks the message to tell them apart.
    const std::vector<Row> rows = {
        {{"--set", "Volume=3"}, "no parameter \"Volume\""},
        {{"--set", "Gain=loud"}, "is not a value of Gain"},
        {{"--set", "Gain"}, "--set needs NAME=VALUE"},
        {{"--preset", "Nope"}, "unknown preset"},
        {{"--preset", "Drums"}, "is another plug-in"},  // the fake is not the compressor
        {{"--block", "0"}, "--block needs"},
        {{"--frobnicate"}, "unknown option"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        std::vector<std::string> args = {"--module", kFake, "-o", output, input};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const Result res = runTool(args, dir_);
        EXPECT_NE(res.exitCode, 0);
        EXPECT_NE(res.out.find(r.message), std::string::npos) << res.out;
        // No row writes the output path, so the check holds for each row in turn.
        EXPECT_FALSE(fs::exists(output));
    }
    // A missing input file and a missing module are failures of the run and not of usage, hence
    // exactly 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--module", kFake, (dir_ / "missing.wav").string()},
          std::vector<std::string>{"--module", (dir_ / "none.vst3").string(), input}}) {
        const Result res = runTool(args, dir_);
        EXPECT_EQ(res.exitCode, 1) << res.out;
    }
}

TEST_F(Render, DemoWritesDryAndProcessedFilesAndTheSummary)
{
    // The folder does not exist yet, so the test also covers writeAudio creating it.
    const fs::path out = dir_ / "demo";
    const Result res = runTool({"--module", kFake, "--out-dir", out.string(), "--set", "delay=2"}, dir_);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    const Audio dry = readBack((out / "demo-dry.wav").string());
    const Audio wet = readBack((out / "demo-processed.wav").string());
    EXPECT_EQ(dry.channels(), 2);
    EXPECT_EQ(dry.frames(), 8u * 48000u);
    // The two samples of delay are trimmed and the gain is left at its default, so the processed
    // file must match the dry one.
    expectShiftedCopy(dry, wet, 0, 1.0f);
    // The -3.0 dBFS is the peak demoSignal normalises to, and the latency line shows 2 samples
    // although they were trimmed.
    for (const char* line : {"sample rate  48000 Hz", "latency      2 samples", "-3.0 dBFS", "LUFS"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line << "\n" << res.out;
    // The same demo on every run.
    const Result again = runTool({"--module", kFake, "--out-dir", (dir_ / "again").string()}, dir_);
    ASSERT_EQ(again.exitCode, 0);
    // Exact equality of floats is intended: the fixed noise seed makes the samples identical, with
    // no tolerance needed.
    EXPECT_EQ(readBack((dir_ / "again" / "demo-dry.wav").string()).data, dry.data);
}

#ifdef CORVANE_COMPRESSOR_MODULE
// The 5 ms of lookahead are 240 samples at 48 kHz. Bypassed audio must still be delayed by that
// much, or trimming would shift it; the low threshold would change the signal clearly if bypass
// did not work.
TEST_F(Render, CompressorBypassWithLookaheadGivesTheInputBack)
{
    const std::string input = writeInput("in.wav");
    const std::string output = (dir_ / "out.wav").string();
    const Result res = runTool({"--module", CORVANE_COMPRESSOR_MODULE, input, "-o", output, "--set",
                                "Lookahead=5", "--set", "threshold=-40", "--bypass"},
                               dir_);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    EXPECT_NE(res.out.find("latency      240 samples"), std::string::npos) << res.out;
    expectShiftedCopy(readBack(input), readBack(output), 0, 1.0f);
}

// The file holds what the compressor effect itself gives for the same values (each through
// its normalised form, as the host hands it over), with the latency trimmed.
TEST_F(Render, CompressorPresetAndTypedValuesRenderWhatTheEffectGives)
{
    const std::string input = writeInput("in.wav");
    const Audio in = readBack(input);
    struct Row {
        std::vector<std::string> args;
        int preset;  // -1: the values below
        std::vector<std::pair<uint32_t, float>> values;
    };
    // The preset numbers are positions in the factory list, counted from 0: Drums 2, Bus Glue 4,
    // Limiting 8. The last row gives the same settings twice, as typed text for the tool and as
    // parameter ids with plain values for the effect.
    const Row rows[] = {
        {{"--preset", "Drums"}, 2, {}},
        {{"--preset", "bus glue"}, 4, {}},
        {{"--preset", "Limiting"}, 8, {}},  // with lookahead
        {{"--set", "Style=Vocal", "--set", "Threshold=-30", "--set", "Auto Gain=On"}, -1, {{12, 3}, {0, -30}, {14, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args[1]);
        const std::string output = (dir_ / "out.wav").string();
        std::vector<std::string> args = {"--module", CORVANE_COMPRESSOR_MODULE, input, "-o", output};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const Result res = runTool(args, dir_);
        ASSERT_EQ(res.exitCode, 0) << res.out;
        const Audio out = readBack(output);
        ASSERT_EQ(out.frames(), in.frames());

        auto effect = desktop::createEffect();
        for (const auto& [id, plain] : r.preset >= 0 ? effect->presetValues(r.preset) : r.values) {
            const desktop::ParamSpec* spec = effect->param(id);
            ASSERT_NE(spec, nullptr);
            // The trip through the normalised form repeats the rounding that the tool's edits go
            // through; setting the plain value directly could differ slightly.
            effect->setValue(id, static_cast<float>(spec->toPlain(spec->toNormalized(plain))));
        }
        // Rate, channels and block size match the tool's run, which uses its default block of 512,
        // so both sides process the same chunks.
        effect->prepare(48000, 2, 512);
        effect->reset();
        const size_t latency = static_cast<size_t>(effect->latencySamples());
        // Pads by the latency as renderBlocks does, so that the delayed end of the signal is
        // rendered too.
        const size_t total = in.frames() + latency;
        std::vector<float> src[2], dst[2];
        for (int c = 0; c < 2; ++c) {
            src[c] = in.data[size_t(c)];
            src[c].resize(total, 0.0f);
            dst[c].assign(total, 0.0f);
        }
        for (size_t pos = 0; pos < total; pos += 512) {
            const int n = static_cast<int>(std::min<size_t>(512, total - pos));
            const float* ip[2] = {src[0].data() + pos, src[1].data() + pos};
            float* op[2] = {dst[0].data() + pos, dst[1].data() + pos};
            effect->process(ip, op, 2, n);
        }
        double diff = 0.0, change = 0.0;
        for (int c = 0; c < 2; ++c) {
            for (size_t i = 0; i < in.frames(); ++i) {
                // The tool's file is already trimmed and the effect's output here is not, so file
                // sample i belongs to dst sample i + latency.
                diff = std::max(diff, double(std::fabs(out.data[size_t(c)][i] - dst[c][i + latency])));
                change = std::max(change, double(std::fabs(out.data[size_t(c)][i] - in.data[size_t(c)][i])));
            }
        }
        // Checks the largest single difference, so one wrong sample is enough to fail.
        EXPECT_LT(diff, 1e-6);
        EXPECT_GT(change, 0.01);  // and the settings do change the sound
    }
}
#endif

}  // namespace
}  // namespace corvane::render
