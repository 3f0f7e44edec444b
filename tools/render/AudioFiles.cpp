// Audio files through libsndfile, levels through libebur128.
#include "tools/render/Render.h"

#include <ebur128.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

namespace corvane::render {

namespace fs = std::filesystem;

namespace {

// Frames per read and write call: the copies beside the audio stay this small.
constexpr sf_count_t kChunkFrames = 65536;

// The result keeps its dot, so "Mix.WAV" gives ".wav", and a name without an extension gives an
// empty string.
std::string lowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

uint32_t littleEndian(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t bigEndian(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The frame count a WAV or AIFF header gives, from the file's own chunks: libsndfile quietly
// cuts its count to the data present, which would hide a cut-off file. Nothing when the
// header leaves the length open (streaming writers put 0 or 0xFFFFFFFF there).
std::optional<uint64_t> headerFrames(const std::string& path, int majorFormat)
{
    const bool riff = majorFormat == SF_FORMAT_WAV || majorFormat == SF_FORMAT_WAVEX;
    if (!riff && majorFormat != SF_FORMAT_AIFF)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(65536);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    uint32_t blockAlign = 0;
    std::optional<uint32_t> dataBytes;
    for (size_t at = 12; at + 8 <= head.size();) {
        const uint8_t* chunk = head.data() + at;
        const uint32_t size = riff ? littleEndian(chunk + 4, 4) : bigEndian(chunk + 4, 4);
        const bool whole = size <= head.size() - at - 8;
        if (riff && std::memcmp(chunk, "fmt ", 4) == 0 && whole && size >= 16)
            blockAlign = littleEndian(chunk + 8 + 12, 2);
        else if (riff && std::memcmp(chunk, "data", 4) == 0)
            dataBytes = size;
        else if (!riff && std::memcmp(chunk, "COMM", 4) == 0 && whole && size >= 6)
            return bigEndian(chunk + 8 + 2, 4);
        if (dataBytes || !whole)
            break;
        at += 8 + size + (size & 1);
    }
    if (!dataBytes || blockAlign == 0 || *dataBytes == 0 || *dataBytes == 0xFFFFFFFFu)
        return std::nullopt;
    return *dataBytes / blockAlign;
}

}  // namespace

bool readAudio(const std::string& path, Audio& audio, std::string& error, std::string* warning)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file);
        error = path + ": " + std::to_string(info.channels) + " channels (mono or stereo only)";
        return false;
    }
    // In chunks until the data ends: the length in a header is a claim, never a size to
    // allocate (FLAC gives none at all when written to a pipe, or any number it likes).
    const auto channels = static_cast<size_t>(info.channels);
    audio.sampleRate = info.samplerate;
    audio.data.assign(channels, {});
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames) * channels);
    size_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(file, interleaved.data(), kChunkFrames)) > 0;) {
        for (size_t c = 0; c < channels; ++c) {
            std::vector<float>& channel = audio.data[c];
            channel.resize(frames + static_cast<size_t>(n));
            for (size_t f = 0; f < static_cast<size_t>(n); ++f)
                channel[frames + f] = interleaved[f * channels + c];
        }
        frames += static_cast<size_t>(n);
    }
    const bool brokeOff = sf_error(file) != SF_ERR_NO_ERROR;
    const std::string reason = sf_strerror(file);
    sf_close(file);

    std::optional<uint64_t> declared = headerFrames(path, info.format & SF_FORMAT_TYPEMASK);
    if (!declared && info.frames > 0 && info.frames != SF_COUNT_MAX)
        declared = static_cast<uint64_t>(info.frames);
    if (warning) {
        warning->clear();
        if (declared && frames < *declared)
            *warning = "input ends after " + std::to_string(frames) + " of " + std::to_string(*declared) + " frames";
        else if (brokeOff)
            *warning = "input breaks off after " + std::to_string(frames) + " frames (" + reason + ")";
    }
    return true;
}

namespace {

// libsndfile's "System error : No space left on device." as the system's own text.
std::string systemReason(std::string text)
{
    constexpr std::string_view kPrefix = "System error : ";
    if (text.starts_with(kPrefix))
        text.erase(0, kPrefix.size());
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// Writes the audio to an open file (or, with fd < 0, to path as it is), in chunks; answers an
// error text or nothing.
std::optional<std::string> writeFrames(const std::string& path, int fd, SF_INFO info, const Audio& audio)
{
    SNDFILE* file = fd >= 0 ? sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE) : sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return std::string(sf_strerror(nullptr));
    // Integer formats would otherwise wrap around on overs.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t channels = static_cast<size_t>(audio.channels());
    const size_t frames = audio.frames();
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames) * channels);
    std::optional<std::string> failure;
    for (size_t pos = 0; pos < frames && !failure;) {
        const size_t n = std::min(frames - pos, static_cast<size_t>(kChunkFrames));
        for (size_t f = 0; f < n; ++f)
            for (size_t c = 0; c < channels; ++c)
                interleaved[f * channels + c] = audio.data[c][pos + f];
        if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
            failure = systemReason(sf_strerror(file));
        pos += n;
    }
    if (sf_close(file) != 0 && !failure)
        failure = "the file could not be completed";
    return failure;
}

// A new hidden file beside `target`, created exclusively so that it is never someone else's.
int createTemporary(const fs::path& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string file = ".";
        file += target.filename().string();
        file += '.';
        file += std::to_string(getpid());
        file += '-';
        file += std::to_string(counter++);
        file += ".part";
        name = (target.parent_path() / file).string();
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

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
    std::error_code ec;
    fs::path target(path);
    if (!target.parent_path().empty())
        fs::create_directories(target.parent_path(), ec);
    if (fs::is_symlink(target, ec)) {
        const fs::path linked = fs::canonical(target, ec);
        if (!ec)
            target = linked;  // a link stays a link; the file it names gets the audio
    }

    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
    info.channels = audio.channels();
    info.format = format;
    auto failed = [&path, &error](const std::string& reason) {
        error = path + ": write failed (" + reason + ")";
        return false;
    };

    // A device or a pipe is written as it is: there is nothing to replace, and a file renamed
    // over it would take its place.
    struct stat existing{};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        if (const auto failure = writeFrames(target.string(), -1, info, audio))
            return failed(*failure);
        return true;
    }

    // Anything else is written whole beside the target, flushed, and only then renamed over
    // it: a failure (a full disk) leaves the old file as it was, also when it is the input.
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0)
        return failed(std::strerror(errno));
    auto discard = [&](const std::string& reason) {
        close(fd);
        unlink(temporary.c_str());
        return failed(reason);
    };
    if (exists && fchmod(fd, existing.st_mode & 07777) != 0)
        return discard(std::strerror(errno));
    if (const auto failure = writeFrames(temporary, fd, info, audio))
        return discard(*failure);
    if (fsync(fd) != 0)
        return discard(std::strerror(errno));
    if (close(fd) != 0) {
        const int closeError = errno;
        unlink(temporary.c_str());
        return failed(std::strerror(closeError));
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        unlink(temporary.c_str());
        return failed(std::strerror(renameError));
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
    if (overs.samples == 0)
        return;
    char text[96];
    std::snprintf(text, sizeof text, " goes over full scale in %zu sample%s (peak %+.2f dBFS)", overs.samples,
                  overs.samples == 1 ? "" : "s", 20.0 * std::log10(static_cast<double>(overs.peak)));
    toolWarning(tool, what + text);
}

Levels measure(const Audio& audio)
{
    Levels levels{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0};
    float peak = 0.0f;
    for (const auto& channel : audio.data)
        for (float s : channel) {
            if (std::isfinite(s))
                peak = std::max(peak, std::fabs(s));
            else
                ++levels.nonFinite;
        }
    if (peak > 0.0f)
        levels.peakDbfs = 20.0 * std::log10(static_cast<double>(peak));

    const auto channels = static_cast<unsigned>(audio.channels());
    if (channels == 0 || audio.frames() == 0)
        return levels;
    ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(std::lround(audio.sampleRate)),
                                        EBUR128_MODE_I);
    if (!state)
        return levels;
    // In chunks, to keep the interleaved copy small. Non-finite samples count as silence: one
    // would make the whole measurement NaN.
    constexpr size_t kChunk = 4096;
    std::vector<float> interleaved(kChunk * channels);
    for (size_t pos = 0; pos < audio.frames(); pos += kChunk) {
        const size_t n = std::min(kChunk, audio.frames() - pos);
        for (size_t f = 0; f < n; ++f)
            for (size_t c = 0; c < channels; ++c) {
                const float s = audio.data[c][pos + f];
                interleaved[f * channels + c] = std::isfinite(s) ? s : 0.0f;
            }
        ebur128_add_frames_float(state, interleaved.data(), n);
    }
    double loudness = 0.0;
    if (ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS && std::isfinite(loudness))
        levels.loudnessLufs = loudness;
    ebur128_destroy(&state);
    return levels;
}

}  // namespace corvane::render
