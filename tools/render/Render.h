// corvane-render: renders an audio file (or a built-in demo signal) through a VST 3 module
// offline, at the file's sample rate, and prints a level and loudness summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::render {

// Planar audio: data[channel][frame].
struct Audio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> data;

    int channels() const { return static_cast<int>(data.size()); }
    size_t frames() const { return data.empty() ? 0 : data[0].size(); }
};

// Reads WAV, AIFF, FLAC (anything libsndfile reads) with one or two channels, until the data
// ends, whatever length the header claims. A file whose data ends before its header says is
// read as far as it goes, with a warning ("input ends after N of M frames"); so is one that
// breaks off with a decoding error. The warning is empty otherwise.
bool readAudio(const std::string& path, Audio& audio, std::string& error, std::string* warning = nullptr);
// The container follows the extension: .wav and .aif/.aiff as 32-bit float, .flac as 24-bit
// PCM (clipped). Creates the parent folder. A file is written whole beside the target and
// renamed over it, so a failed write leaves an existing file (the input too) as it was; a
// symbolic link is written through, an existing file's mode kept. Devices and pipes are
// written as they are.
bool writeAudio(const std::string& path, const Audio& audio, std::string& error);

struct Levels {
    double peakDbfs;      // of the finite samples; -inf for silence
    double loudnessLufs;  // integrated (ITU-R BS.1770 gating), non-finite samples as silence;
                          // -inf when nothing passes the gate
    size_t nonFinite;     // samples that are NaN or infinite, over every channel
};
Levels measure(const Audio& audio);

// A few bars of drums and bass at 120 BPM, the same samples on every run.
Audio demoSignal(double sampleRate = 48000.0, double seconds = 8.0);

// Samples over full scale (magnitude above 1) and the largest magnitude, over every channel.
struct Overs {
    size_t samples = 0;
    float peak = 0.0f;
};
Overs oversOf(const Audio& audio);
// As sox does, warns on standard error when `audio` goes over full scale, since whoever
// plays or converts it hears those samples clip: "TOOL: warning: WHAT goes over full scale
// in N samples (peak +x.xx dBFS)". Silent otherwise.
void warnOverFullScale(const char* tool, const std::string& what, const Audio& audio);

// The options both command-line tools take, read by readSharedOption.
struct SharedOptions {
    std::string input;              // empty: the demo signal
    std::string output;             // -o; empty: the tool's default
    std::string preset;             // --preset
    std::vector<std::string> sets;  // --set NAME=VALUE, in order
    int block = 512;                // --block
    bool help = false;              // -h, --help
};

// The value after the option args[i], advancing i; false with a message when there is none.
bool optionValue(const std::vector<std::string>& args, size_t& i, std::string& out, std::string& error);

enum class OptionRead { kOther, kRead, kError };
// Reads args[i] when it is a shared option (with its value, advancing i past it) or the
// one input file. kOther: not a shared option, left to the tool; kError: error is set.
OptionRead readSharedOption(const std::vector<std::string>& args, size_t& i, SharedOptions& o,
                            std::string& error);

// The factory preset called `name` (case and spaces ignored); -1 with a message that lists
// the presets when there is none.
int findFactoryPreset(const std::string& name, std::string& error);

struct Options : SharedOptions {
    std::string outDir = "out";
    std::string module;  // empty: the default module
    bool bypass = false;
    bool keepLatency = false;
};

// Parses argv (without the program name). False with a message on a usage error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string helpText();
// The module used when --module is not given: the bundle in the build tree when it exists,
// else the one installed in ~/.vst3.
std::string defaultModule();

// The whole tool but --help; returns the process exit code.
int run(const Options& options);

// "TOOL: message" on standard error; answers the exit status of a failed run, 1.
int toolFailure(const char* tool, const std::string& message);
// "TOOL: warning: message" on standard error, after what the tool printed so far.
void toolWarning(const char* tool, const std::string& message);

// Whether a --set value is a number that is not finite ("nan", "-inf", "1e999", with or
// without a unit): the tools refuse those rather than let a plug-in pick some value for them.
bool isNonFiniteNumber(std::string_view text);

// The main of both tools: a usage error exits with status 2, --help prints the help.
template <typename ToolOptions>
int toolMain(const char* tool, int argc, char** argv,
             bool (*parse)(const std::vector<std::string>&, ToolOptions&, std::string&), std::string (*help)(),
             int (*run)(const ToolOptions&))
{
    ToolOptions options;
    std::string error;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "%s: %s\n(see %s --help)\n", tool, error.c_str(), tool);
        return 2;
    }
    if (options.help) {
        std::fputs(help().c_str(), stdout);
        return 0;
    }
    return run(options);
}

}  // namespace corvane::render
