// corvane-render: renders an audio file (or a built-in demo signal) through a VST 3 module
// offline, at the file's sample rate, and prints a level and loudness summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::render {

// Planar audio: data[channel][frame].
struct Audio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> data;

    int channels() const { return static_cast<int>(data.size()); }
    size_t frames() const { return data.empty() ? 0 : data[0].size(); }
};

// Reads WAV, AIFF, FLAC (anything libsndfile reads) with one or two channels.
bool readAudio(const std::string& path, Audio& audio, std::string& error);
// The container follows the extension: .wav and .aif/.aiff as 32-bit float, .flac as 24-bit
// PCM (clipped). Creates the parent folder.
bool writeAudio(const std::string& path, const Audio& audio, std::string& error);

struct Levels {
    double peakDbfs;      // -inf for silence
    double loudnessLufs;  // integrated (ITU-R BS.1770 gating); -inf when nothing passes the gate
};
Levels measure(const Audio& audio);

// A few bars of drums and bass at 120 BPM, the same samples on every run.
Audio demoSignal(double sampleRate = 48000.0, double seconds = 8.0);

struct Options {
    std::string input;        // empty: the demo signal
    std::string output;       // empty: derived (see help)
    std::string outDir = "out";
    std::string module;       // empty: the default module
    std::string preset;
    std::vector<std::string> sets;  // NAME=VALUE, in order
    bool bypass = false;
    int block = 512;
    bool keepLatency = false;
    bool help = false;
};

// Parses argv (without the program name). False with a message on a usage error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string helpText();
// The module used when --module is not given: the bundle in the build tree when it exists,
// else the one installed in ~/.vst3.
std::string defaultModule();

// The whole tool; returns the process exit code.
int run(const Options& options);

}  // namespace corvane::render
