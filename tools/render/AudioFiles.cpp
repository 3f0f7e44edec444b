// Audio files through libsndfile, levels through libebur128.
#include "tools/render/Render.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace corvane::render {

namespace {

// The result keeps its dot, so "Mix.WAV" gives ".wav", and a name without an extension gives an
// empty string.
std::string lowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

// Reads the whole file and splits it into one vector per channel. The audio argument is written
// only after a successful read, so on failure it keeps its old content and error holds the path
// and the reason.
bool readAudio(const std::string& path, Audio& audio, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // No handle exists after a failed open, and libsndfile reports that error through a null
        // one.
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file);
        error = path + ": " + std::to_string(info.channels) + " channels (mono or stereo only)";
        return false;
    }
    const auto channels = static_cast<size_t>(info.channels);
    // A negative frame count is taken as 0 before it turns into an unsigned size.
    const auto frames = static_cast<size_t>(std::max<sf_count_t>(info.frames, 0));
    std::vector<float> interleaved(frames * channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    if (got < 0) {
        error = path + ": read failed";
        return false;
    }
    audio.sampleRate = info.samplerate;
    // Sized by the frames actually delivered, which can be fewer than the header promised.
    audio.data.assign(channels, std::vector<float>(static_cast<size_t>(got)));
    for (size_t f = 0; f < static_cast<size_t>(got); ++f)
        for (size_t c = 0; c < channels; ++c)
            audio.data[c][f] = interleaved[f * channels + c];
    return true;
}

// The extension chooses the format: WAV and AIFF store floats, so values over full scale survive,
// while FLAC stores 24-bit integers. An unknown extension is refused before any directory or file
// is created.
bool writeAudio(const std::string& path, const Audio& audio, std::string& error)
{
    const std::string ext = lowerExtension(path);
    int format = 0;
    if (ext == ".wav")
        format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    else if (ext == ".aif" || ext == ".aiff")
        format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    else if (ext == ".flac")
        format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    else {
        error = path + ": unknown output format (use .wav, .aiff or .flac)";
        return false;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The error code keeps create_directories from throwing. If the directory is still missing,
    // sf_open fails below and supplies the message.
    std::error_code ec;
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);

    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
    info.channels = audio.channels();
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Integer formats would otherwise wrap around on overs.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t channels = static_cast<size_t>(audio.channels());
    const size_t frames = audio.frames();
    std::vector<float> interleaved(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            interleaved[f * channels + c] = audio.data[c][f];
    const sf_count_t put = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    // Closed before either result is checked, so the handle is released on failure too. Closing
    // can itself fail while finishing the file, so its result counts as well.
    const int closed = sf_close(file);
    if (put != static_cast<sf_count_t>(frames) || closed != 0) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

// Counts samples, not frames: a stereo frame with both channels over adds two. Exactly 1.0 is not
// over. A NaN changes neither number, because comparisons with it are false.
Overs oversOf(const Audio& audio)
{
    Overs overs;
    for (const auto& channel : audio.data)
        for (float s : channel) {
            const float magnitude = std::fabs(s);
            overs.peak = std::max(overs.peak, magnitude);
            if (magnitude > 1.0f)
                ++overs.samples;
        }
    return overs;
}

void warnOverFullScale(const char* tool, const std::string& what, const Audio& audio)
{
    const Overs overs = oversOf(audio);
    // Past this point the peak is above 1, so the printed level is positive before rounding: a
    // peak of 2.0 gives +6.02 dBFS.
    if (overs.samples == 0)
        return;
    std::fflush(stdout);  // after what the tool printed, also through pipes
    std::fprintf(stderr, "%s: warning: %s goes over full scale in %zu sample%s (peak %+.2f dBFS)\n", tool,
                 what.c_str(), overs.samples, overs.samples == 1 ? "" : "s",
                 20.0 * std::log10(static_cast<double>(overs.peak)));
}

// Both levels start at minus infinity and stay there when nothing can be measured, so silent or
// empty audio needs no special value. The peak is the largest sample magnitude: 0.5 gives about
// -6.02 dBFS.
Levels measure(const Audio& audio)
{
    Levels levels{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    float peak = 0.0f;
    for (const auto& channel : audio.data)
        for (float s : channel)
            peak = std::max(peak, std::fabs(s));
    // Keeps log10 away from zero.
    if (peak > 0.0f)
        levels.peakDbfs = 20.0 * std::log10(static_cast<double>(peak));

    const auto channels = static_cast<unsigned>(audio.channels());
    // Returns before the libebur128 state exists, so there is nothing to free here.
    if (channels == 0 || audio.frames() == 0)
        return levels;
    ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(std::lround(audio.sampleRate)),
                                        EBUR128_MODE_I);
    if (!state)
        return levels;
    // In chunks, to keep the interleaved copy small.
    constexpr size_t kChunk = 4096;
    std::vector<float> interleaved(kChunk * channels);
    for (size_t pos = 0; pos < audio.frames(); pos += kChunk) {
        // The last chunk may be shorter: 10000 frames go in as 4096, 4096 and 1808.
        const size_t n = std::min(kChunk, audio.frames() - pos);
        for (size_t f = 0; f < n; ++f)
            for (size_t c = 0; c < channels; ++c)
                interleaved[f * channels + c] = audio.data[c][pos + f];
        ebur128_add_frames_float(state, interleaved.data(), n);
    }
    double loudness = 0.0;
    // The library reports minus infinity when no block passes its gate; the initial value then
    // stands.
    if (ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS && std::isfinite(loudness))
        levels.loudnessLufs = loudness;
    ebur128_destroy(&state);
    return levels;
}

}  // namespace corvane::render
