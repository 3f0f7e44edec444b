// corvane-render end to end: the tool is run as a program on generated files, through the
// fake gain/delay plug-in (always built) and through the compressor module when it is built.
#include "tools/render/Render.h"

#include "compressor/CompressorEffect.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace corvane::render {
namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

// Tests search the result's text for warnings and error messages as well as for the summary. The
// capture file lies in the test's own folder, so it is overwritten by the next run and removed
// with the folder.
Result runTool(const std::vector<std::string>& args, const fs::path& dir)
{
    return testsupport::runProgram(CORVANE_RENDER_TOOL, args, dir / "stdout.txt");
}

// Every test gets a fresh folder and loses it afterwards, so whatever a test creates belongs under
// dir_.
class Render : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::freshTestFolder("corvane-render"); }
    void TearDown() override { fs::remove_all(dir_); }

    // A deterministic stereo (or mono) test signal: a 220 Hz tone with bursts.
    static Audio testSignal(int channels, size_t frames)
    {
        Audio a;
        a.sampleRate = 48000.0;
        a.data.assign(size_t(channels), std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i) {
            // The level switches every 2000 frames: 0.1 for frames 0 to 1999, 0.9 for 2000 to
            // 3999, and so on. The peak near 0.9 stays below full scale as it is and passes it
            // with 6 dB of gain, which the full-scale test relies on.
            const float burst = (i / 2000) % 2 ? 0.9f : 0.1f;
            // 0.0288 radians per frame is 220 Hz at 48000 Hz. The second channel runs at twice
            // that, so swapped or duplicated channels would show up in a comparison.
            for (int c = 0; c < channels; ++c)
                a.data[size_t(c)][i] = burst * std::sin(0.0288f * float(i) * float(c + 1));
        }
        return a;
    }

    // The default of 12000 frames covers three quiet and three loud stretches.
    std::string writeInput(const std::string& name, int channels = 2, size_t frames = 12000)
    {
        return writeSignal(name, testSignal(channels, frames));
    }

    std::string writeSignal(const std::string& name, const Audio& a)
    {
        const std::string path = (dir_ / name).string();
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper
        // returns one. A failed write is reported and the test goes on with the path.
        EXPECT_TRUE(writeAudio(path, a, error)) << error;
        return path;
    }

    // Tests take their reference samples from here rather than from testSignal, so that rounding
    // by the input's file format is not counted as an error of the render.
    Audio readBack(const std::string& path)
    {
        Audio a;
        std::string error;
        EXPECT_TRUE(readAudio(path, a, error)) << error;
        return a;
    }

    fs::path dir_;
};

const std::string kFake = CORVANE_FAKE_MODULE;

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const fs::path& path)
{
    // Binary mode together with stream buffer iterators keeps every byte, including those
    // formatted reading would skip as white space. A file that cannot be opened gives an empty
    // vector.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    // Truncating matters because the table tests reuse file names: a shorter file must not keep
    // the tail of the one before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Odd files as other writers leave them, made from a good FLAC file by editing its bytes:
// "fLaC", then metadata blocks (a byte of flags and type, 24 bits of length), STREAMINFO
// first, whose 36-bit total sample count ends at byte 26.
Bytes flacWithTotal(Bytes flac, uint64_t total)
{
    // Bytes 18 to 25 are read as one big-endian word. Its low 36 bits are the total, and the 28
    // bits above them describe the format and have to survive the edit. The input must be at least
    // 26 bytes long.
    uint64_t word = 0;
    for (int i = 18; i < 26; ++i)
        word = (word << 8) | flac[size_t(i)];
    constexpr uint64_t kMask = (uint64_t{1} << 36) - 1;
    word = (word & ~kMask) | (total & kMask);
    // Written back from the last byte to the first, shifting the word down each time. A total of
    // 3000000000 is 0xB2D05E00, so bytes 22 to 25 become B2 D0 5E 00.
    for (int i = 25; i >= 18; --i, word >>= 8)
        flac[size_t(i)] = uint8_t(word);
    return flac;
}

// The metadata alone, no audio frames, total 0: what sox writes for an empty input.
Bytes flacWithoutAudio(const Bytes& flac)
{
    // Starts behind the four-byte marker. Each step skips a four-byte block header and the length
    // it states: a 34-byte STREAMINFO block moves the position from 4 to 42. The top bit of a
    // header's first byte marks the last block, after which the audio would begin.
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= flac.size();) {
        last = (flac[at] & 0x80) != 0;
        at += 4 + ((size_t(flac[at + 1]) << 16) | (size_t(flac[at + 2]) << 8) | flac[at + 3]);
    }
    return flacWithTotal(Bytes(flac.begin(), flac.begin() + std::ptrdiff_t(at)), 0);
}

Bytes cutInHalf(Bytes bytes)
{
    // The header stays in the half that is kept, so the file still claims its full length while
    // the data stops early.
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// Output sample i against input sample i - shift, scaled.
void expectShiftedCopy(const Audio& in, const Audio& out, size_t shift, float gain)
{
    // The sizes are compared first because the loops index both signals by them. These ASSERTs
    // leave only this helper; the calling test carries on.
    ASSERT_EQ(out.channels(), in.channels());
    ASSERT_EQ(out.frames(), in.frames());
    for (int c = 0; c < in.channels(); ++c) {
        for (size_t i = 0; i < out.frames(); ++i) {
            // With a shift of 5, output samples 0 to 4 must be silent and sample 5 must be input
            // sample 0 times the gain. A shift of 0 also proves that the tail was not cut off.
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
    // About 0.501, the linear factor for -6 dB.
    const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
    // "1=7" addresses a parameter by id instead of title. 12000 is no multiple of 37, so that row
    // also ends on a short block. In the bypass row the 12 dB must have no effect, while the delay
    // of 3 is still reported and trimmed.
    const std::vector<Row> rows = {
        {"trimmed", {"--set", "Delay=5", "--set", "gain=-6"}, 0, minus6},
        {"kept", {"--set", "Delay=5", "--set", "gain=-6", "--keep-latency"}, 5, minus6},
        {"odd blocks", {"--set", "1=7", "--set", "Gain=-6", "--block", "37"}, 0, minus6},
        {"bypass gives the input back", {"--set", "Delay=3", "--set", "gain=12", "--bypass"}, 0, 1.0f},
        {"later --set wins", {"--set", "gain=12", "--set", "GAIN=0"}, 0, 1.0f},
    };
    const std::string input = writeInput("in.wav");
    const Audio in = readBack(input);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string output = (dir_ / "out.wav").string();
        // The row's own arguments come after the common ones, which shows that options may also
        // follow the input file.
        std::vector<std::string> args = {"--module", kFake, "-o", output, input};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const Result res = runTool(args, dir_);
        ASSERT_EQ(res.exitCode, 0) << res.out;
        expectShiftedCopy(in, readBack(output), r.shift, r.gain);
    }
}

TEST_F(Render, KeepsChannelsAndConvertsContainers)
{
    // FLAC stores 24-bit PCM and the AIFF output holds 32-bit floats, so the samples read back
    // from the input fit into the output without a further loss.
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
    // The signal peaks near 0.9, or -0.9 dBFS. With 6 dB more it reaches about +5.1 dBFS and has
    // to warn; at 0 dB it stays below full scale.
    for (const Row& r : {Row{"6", true}, Row{"0", false}}) {
        SCOPED_TRACE(r.gain);
        const std::string output = (dir_ / "out.wav").string();
        const Result res =
            runTool({"--module", kFake, "-o", output, input, "--set", std::string("gain=") + r.gain}, dir_);
        ASSERT_EQ(res.exitCode, 0) << res.out;
        // The count and peak expected in the message are worked out from the file the tool wrote,
        // so the test does not depend on the exact number of loud samples.
        const Overs overs = oversOf(readBack(output));
        EXPECT_EQ(overs.samples > 0, r.warns);
        char expected[160];
        std::snprintf(expected, sizeof expected, "warning: %s goes over full scale in %zu samples (peak %+.2f dBFS)",
                      output.c_str(), overs.samples, 20 * std::log10(double(overs.peak)));
        EXPECT_EQ(res.out.find(expected) != std::string::npos, r.warns) << expected << "\n" << res.out;
        // Checked apart from the exact text above, so the quiet row also fails on a warning with
        // other wording.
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
    const std::vector<Row> rows = {
        {{"--set", "Volume=3"}, "no parameter \"Volume\""},
        {{"--set", "Gain=loud"}, "is not a value of Gain"},
        {{"--set", "Gain"}, "--set needs NAME=VALUE"},
        {{"--preset", "Nope"}, "unknown preset"},
        {{"--preset", "Drums"}, "is another plug-in"},  // the fake is not the compressor
        {{"--block", "0"}, "--block needs"},
        // Not finite: the plug-in would quietly take its default or its end of the range.
        {{"--set", "Gain=nan"}, "\"nan\" is not a value of Gain"},
        {{"--set", "Gain=-inf dB"}, "\"-inf dB\" is not a value of Gain"},
        {{"--set", "Gain=1e999"}, "\"1e999\" is not a value of Gain"},
        {{"--frobnicate"}, "unknown option"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        std::vector<std::string> args = {"--module", kFake, "-o", output, input};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const Result res = runTool(args, dir_);
        // The rows mix two kinds of refusal, so any status but 0 will do: "--block 0" is a usage
        // error and exits with 2, while "Volume=3" is refused in run, once the module is loaded,
        // and exits with 1.
        EXPECT_NE(res.exitCode, 0);
        EXPECT_NE(res.out.find(r.message), std::string::npos) << res.out;
        // All rows share one output path and nothing removes it in between, so a file written by
        // mistake would fail the later rows as well.
        EXPECT_FALSE(fs::exists(output));
    }
    // Both command lines are well formed and name a file that does not exist. They get past the
    // parser and must fail in run, hence exactly 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--module", kFake, (dir_ / "missing.wav").string()},
          std::vector<std::string>{"--module", (dir_ / "none.vst3").string(), input}}) {
        const Result res = runTool(args, dir_);
        EXPECT_EQ(res.exitCode, 1) << res.out;
    }
}

// Inputs whose header claims another length than the data holds: read to the end of the
// data, allocation bounded by it, and a warning when the data ends early. The render runs
// with its address space limited (not under AddressSanitizer, which reserves terabytes), so
// a buffer sized from a header's claim fails the row instead of taking the machine's memory.
TEST_F(Render, ReadsWhatTheFileHoldsWhateverTheHeaderClaims)
{
    const Audio signal = testSignal(2, 20000);
    // The sound files come from writeAudio and are then held as bytes, so that each row can damage
    // its own copy.
    const Bytes flac = readBytes(writeSignal("good.flac", signal));
    const Bytes aiff = readBytes(writeSignal("good.aiff", signal));
    const Bytes wav = readBytes(writeSignal("good.wav", signal));
    // The "in.flac" rows run from no audio at all, through a total of 0 and a far too large one,
    // to the untouched file. A total of 0 does not claim a length, so it must not warn.
    const struct {
        const char* name;
        Bytes bytes;
        const char* warning;  // nullptr: none
    } rows[] = {
        {"in.flac", flacWithoutAudio(flac), nullptr},  // aborted with std::length_error
        {"in.flac", flacWithTotal(flac, 0), nullptr},  // no length: streamed to a pipe
        {"in.flac", flacWithTotal(flac, 3000000000), "input ends after 20000 of 3000000000 frames"},
        {"in.flac", cutInHalf(flac), " of 20000 frames"},
        {"in.wav", cutInHalf(wav), " of 20000 frames"},
        {"in.aiff", cutInHalf(aiff), " of 20000 frames"},
        {"in.flac", flac, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " of " + std::to_string(row.bytes.size()) + " bytes" +
                     (row.warning ? std::string(", ") + row.warning : std::string()));
        const fs::path input = dir_ / row.name;
        writeBytes(input, row.bytes);
        const std::string output = (dir_ / "out.wav").string();
        // With sh -c, the first argument after the command becomes $0, here the tool, and the rest
        // are its arguments. exec puts the tool in the shell's place, so the status seen below is
        // the tool's own.
        std::string command = "exec \"$0\" \"$@\"";
#if !defined(__SANITIZE_ADDRESS__)
        // A buffer for the claimed 3000000000 stereo frames of 4-byte floats would need 24 GB,
        // well beyond this limit of about 4 GB.
        command = "ulimit -v 4000000 && " + command;  // KiB: far above what 20000 frames take
#endif
        const Result res = testsupport::runProgram(
            "/bin/sh", {"-c", command, CORVANE_RENDER_TOOL, "--module", kFake, input.string(), "-o", output},
            dir_ / "stdout.txt");
        // Stopping here on failure also keeps the test process, which has no such limit, from
        // reading a file the tool could not handle.
        ASSERT_EQ(res.exitCode, 0) << res.out;
        Audio in;
        std::string error, warning;
        ASSERT_TRUE(readAudio(input.string(), in, error, &warning)) << error;
        // How many frames a cut FLAC file yields depends on where the cut falls, so the length is
        // bounded here and otherwise taken from readAudio.
        EXPECT_LE(in.frames(), signal.frames());
        expectShiftedCopy(in, readBack(output), 0, 1.0f);
        if (row.warning) {
            // The number read is taken from readAudio and the number claimed from the row;
            // together the two searches cover both halves of the message.
            const std::string line = "corvane-render: warning: input ends after " + std::to_string(in.frames());
            EXPECT_NE(res.out.find(line), std::string::npos) << line << "\n" << res.out;
            EXPECT_NE(res.out.find(row.warning), std::string::npos) << res.out;
        } else {
            EXPECT_EQ(res.out.find("warning"), std::string::npos) << res.out;
        }
        // Without this, a row whose run wrote nothing could pass on the file of the row before.
        fs::remove(output);
    }
}

// Peak and loudness of the finite samples, and how many are not: one infinity made the input
// read "-inf dBFS", as if silent.
TEST_F(Render, SummaryLeavesNonFiniteSamplesOut)
{
    Audio tone = testSignal(2, 48000);
    Audio withInf = tone;
    // One bad sample goes into the left channel and two into the right, so the expected count of 3
    // shows that both channels are counted. All three lie in the first quiet stretch, where
    // leaving them out does not move the printed peak or loudness.
    withInf.data[0][100] = std::numeric_limits<float>::infinity();
    withInf.data[1][200] = std::numeric_limits<float>::infinity();
    withInf.data[1][300] = -std::numeric_limits<float>::infinity();
    Audio allNan = tone;
    for (auto& channel : allNan.data)
        std::fill(channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());

    // Renders the signal and returns the summary's line for the input's levels. The search
    // includes the line break before and the blank after "in", so it does not stop at the line
    // that starts with "input"; the + 1 then drops the line break.
    auto inputLine = [&](const Audio& audio) {
        const Result res = runTool({"--module", kFake, writeSignal("in.wav", audio), "-o", (dir_ / "out.wav").string()},
                                   dir_);
        EXPECT_EQ(res.exitCode, 0) << res.out;
        const size_t at = res.out.find("\nin ") + 1;
        return res.out.substr(at, res.out.find('\n', at) - at);
    };
    const std::string clean = inputLine(tone);
    EXPECT_EQ(clean.find("inf"), std::string::npos) << clean;
    EXPECT_EQ(clean.find("non-finite"), std::string::npos) << clean;
    std::string finiteOnes = clean;
    finiteOnes += "   (3 non-finite samples left out)";
    EXPECT_EQ(inputLine(withInf), finiteOnes);  // the finite samples are the clean tone's
    // 2 channels of 48000 samples are 96000. With nothing finite left, both levels read as for
    // silence, in the same columns as ordinary numbers.
    EXPECT_EQ(inputLine(allNan), "in             -inf dBFS     -inf LUFS   (96000 non-finite samples left out)");
}

// The output is written whole beside the target and renamed over it; a failed write leaves
// the old file as it was, even when it is the input.
TEST_F(Render, WritesTheOutputWholeOrNotAtAll)
{
    const std::string song = writeInput("song.wav");
    // Read before the run, because the next command writes its output over this very file.
    const Audio in = readBack(song);
    Result res = runTool({"--module", kFake, song, "-o", song, "--set", "gain=-6"}, dir_);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    expectShiftedCopy(in, readBack(song), 0, std::pow(10.0f, -6.0f / 20.0f));

    // A link is written through, and a device is written in place, never replaced.
    fs::create_symlink("song.wav", dir_ / "link.wav");
    // A mode that differs from the usual default, so that a replaced file which lost its
    // permissions is noticed.
    ASSERT_EQ(chmod(song.c_str(), 0600), 0);
    res = runTool({"--module", kFake, song, "-o", (dir_ / "link.wav").string()}, dir_);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
    EXPECT_EQ(fs::status(song).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // /dev/full accepts being opened but fails every write for lack of space, which gives a write
    // error without filling a disk.
    fs::create_symlink("/dev/full", dir_ / "full.wav");
    res = runTool({"--module", kFake, song, "-o", (dir_ / "full.wav").string()}, dir_);
    EXPECT_EQ(res.exitCode, 1) << res.out;
    EXPECT_NE(res.out.find("full.wav: write failed"), std::string::npos) << res.out;
    // A rename over the target would have put an ordinary file in the device's place.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // Covers the successful runs as well as the failed one: none may leave a partial file in the
    // folder.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(Render, AFullDiskLeavesTheOldFileAsItWas)
{
    const fs::path disk = dir_ / "disk";
    fs::create_directory(disk);
    // Mounting needs privileges that an ordinary test run lacks, so the test is skipped there
    // instead of failing.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); the full disk is not tried";
    // 600 kB of input in a 1 MiB file system: its processed copy does not fit beside it.
    const std::string song = writeSignal("disk/song.wav", testSignal(2, 75000));
    const Bytes before = readBytes(song);
    const Result res = runTool({"--module", kFake, song, "-o", song, "--set", "gain=-6"}, dir_);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk))
        left.push_back(entry.path().filename().string());
    // Everything is collected while the file system is still mounted and judged after it is gone.
    // That way a failed check cannot leave the mount behind for TearDown to run into; the detach
    // flag lets it go even if something still holds it.
    const Bytes after = readBytes(song);
    umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(res.exitCode, 1) << res.out;
    EXPECT_NE(res.out.find("song.wav: write failed"), std::string::npos) << res.out;
    EXPECT_TRUE(after == before);
    // The old song alone: the copy that did not fit has been removed again.
    EXPECT_EQ(left, std::vector<std::string>{"song.wav"});
}

TEST_F(Render, DemoWritesDryAndProcessedFilesAndTheSummary)
{
    // This folder does not exist yet, so the run also shows that the output folder is created.
    const fs::path out = dir_ / "demo";
    const Result res = runTool({"--module", kFake, "--out-dir", out.string(), "--set", "delay=2"}, dir_);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    const Audio dry = readBack((out / "demo-dry.wav").string());
    const Audio wet = readBack((out / "demo-processed.wav").string());
    EXPECT_EQ(dry.channels(), 2);
    // The defaults of demoSignal, 8 s at 48000 Hz, make 384000 frames.
    EXPECT_EQ(dry.frames(), 8u * 48000u);
    expectShiftedCopy(dry, wet, 0, 1.0f);
    // The delay of 2 must appear as the reported latency although it has been trimmed from the
    // processed file.
    for (const char* line : {"sample rate  48000 Hz", "latency      2 samples", "-3.0 dBFS", "LUFS"})
        EXPECT_NE(res.out.find(line), std::string::npos) << line << "\n" << res.out;
    // The same demo on every run.
    const Result again = runTool({"--module", kFake, "--out-dir", (dir_ / "again").string()}, dir_);
    ASSERT_EQ(again.exitCode, 0);
    // An exact comparison of every sample, without a tolerance.
    EXPECT_EQ(readBack((dir_ / "again" / "demo-dry.wav").string()).data, dry.data);
}

#ifdef CORVANE_COMPRESSOR_MODULE
TEST_F(Render, CompressorBypassWithLookaheadGivesTheInputBack)
{
    const std::string input = writeInput("in.wav");
    const std::string output = (dir_ / "out.wav").string();
    // 5 ms of lookahead at 48000 Hz are the 240 samples expected below. The low threshold gives
    // the compressor plenty to do, so a bypass that did not hold would show in the samples.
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
        // The position in the factory list, counted from 0, which must agree with the name given
        // in `args`.
        int preset;  // -1: the values below
        std::vector<std::pair<uint32_t, float>> values;
    };
    // In the last row the typed texts stand beside the ids and plain values they should come to:
    // the style "Vocal" is 3 and "On" is 1.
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

        // A new effect for each row, so neither settings nor signal history carry over from the
        // one before.
        auto effect = desktop::createEffect();
        for (const auto& [id, plain] : r.preset >= 0 ? effect->presetValues(r.preset) : r.values) {
            const desktop::ParamSpec* spec = effect->param(id);
            ASSERT_NE(spec, nullptr);
            // The trip to the normalised value and back repeats the rounding, or the snapping to
            // steps, that the value goes through on its way to the plug-in.
            effect->setValue(id, static_cast<float>(spec->toPlain(spec->toNormalized(plain))));
        }
        // The values are set before this point so that the latency read below belongs to them. 512
        // is the tool's default block size, and the loop below cuts the signal the same way.
        effect->prepare(48000, 2, 512);
        effect->reset();
        const size_t latency = static_cast<size_t>(effect->latencySamples());
        // Same padding as in renderBlocks, so the last input samples come out of the lookahead
        // here as well.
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
                // Skipping `latency` samples of the effect's output corresponds to the trimming
                // the tool has already done on its file.
                diff = std::max(diff, double(std::fabs(out.data[size_t(c)][i] - dst[c][i + latency])));
                // Measured against the input, because two untouched copies of it would also agree
                // with each other.
                change = std::max(change, double(std::fabs(out.data[size_t(c)][i] - in.data[size_t(c)][i])));
            }
        }
        EXPECT_LT(diff, 1e-6);
        EXPECT_GT(change, 0.01);  // and the settings do change the sound
    }
}
#endif

}  // namespace
}  // namespace corvane::render
