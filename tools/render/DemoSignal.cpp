// The built-in demo: drums and bass at 120 BPM, synthesised from a fixed noise seed so every
// run gives the same samples. Kick on 1 and 3, snare on 2 and 4, hats on the eighths, an
// eighth-note bass line; normalised to a -3 dBFS peak.
#include "tools/render/Render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::render {

namespace {

// A xorshift generator: the three shift steps scramble the state in place, so one start value
// fixes the whole sequence. The state must not be zero, because zero shifts and XORs back to zero
// and the noise would stick at -1.
struct Noise {
    uint32_t state = 0x9E3779B9u;
    float next()  // white, -1..1
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Scales the unsigned 32-bit state by 2^31 and shifts it down, so 0x80000000 becomes 0.0.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Adds to what is already in the buffer, so hits may overlap. A hit that would run past the last
// frame is cut short there.
void addKick(Audio& a, size_t at)
{
    const double fs = a.sampleRate;
    double phase = 0.0;
    const size_t len = static_cast<size_t>(0.45 * fs);
    for (size_t i = 0; i < len && at + i < a.frames(); ++i) {
        const double t = static_cast<double>(i) / fs;
        const double freq = 48.0 + 110.0 * std::exp(-t / 0.035);
        // The pitch falls from 158 Hz towards 48 Hz within the hit, so phase is summed sample by
        // sample; sin(2*pi*freq*t) with a moving freq would give the wrong pitch.
        phase += kTwoPi * freq / fs;
        const double s = 0.9 * std::sin(phase) * std::exp(-t / 0.22);
        for (auto& ch : a.data)
            ch[at + i] += static_cast<float>(s);
    }
}

// The generator comes in by reference, so each hit continues the sequence instead of repeating the
// same burst.
void addSnare(Audio& a, size_t at, Noise& noise)
{
    const double fs = a.sampleRate;
    const size_t len = static_cast<size_t>(0.3 * fs);
    for (size_t i = 0; i < len && at + i < a.frames(); ++i) {
        const double t = static_cast<double>(i) / fs;
        const double body = 0.35 * std::sin(kTwoPi * 190.0 * t) * std::exp(-t / 0.06);
        const double rattle = 0.4 * noise.next() * std::exp(-t / 0.1);
        const auto s = static_cast<float>(body + rattle);
        a.data[0][at + i] += s;
        a.data.back()[at + i] += s;
    }
}

void addHat(Audio& a, size_t at, Noise& noise, bool open)
{
    const double fs = a.sampleRate;
    const double decay = open ? 0.09 : 0.025;
    // Six time constants leave about 0.25 % of the level at the cut: 0.15 s closed, 0.54 s open.
    const size_t len = static_cast<size_t>(decay * 6.0 * fs);
    float previous = 0.0f;
    for (size_t i = 0; i < len && at + i < a.frames(); ++i) {
        const double t = static_cast<double>(i) / fs;
        const float white = noise.next();
        const float bright = white - previous;  // first difference: a crude high-pass
        previous = white;
        const auto s = static_cast<float>(0.12 * bright * std::exp(-t / decay));
        if (a.channels() == 2) {
            a.data[0][at + i] += 0.7f * s;
            a.data[1][at + i] += 1.0f * s;
        } else {
            a.data[0][at + i] += s;
        }
    }
}

void addBassNote(Audio& a, size_t at, size_t len, int midiNote)
{
    const double fs = a.sampleRate;
    // Equal temperament from A4, note 69: note 28 gives about 41.2 Hz.
    const double freq = 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
    double phase = 0.0;
    double lowpass = 0.0;
    // One-pole low-pass coefficient for a 600 Hz corner, about 0.075 at 48 kHz. It softens the raw
    // saw's bright edge.
    const double coeff = 1.0 - std::exp(-kTwoPi * 600.0 / fs);
    for (size_t i = 0; i < len && at + i < a.frames(); ++i) {
        const double t = static_cast<double>(i) / fs;
        phase += freq / fs;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        lowpass += coeff * (saw - lowpass);
        // Counted to the end of the note, not of the buffer: the last 10 ms ramp down so that the
        // note does not stop with a click.
        const double remaining = static_cast<double>(len - i) / fs;
        const double env = std::min(1.0, t / 0.004) * std::min(1.0, remaining / 0.01) * std::exp(-t / 0.4);
        const auto s = static_cast<float>(0.45 * lowpass * env);
        for (auto& ch : a.data)
            ch[at + i] += s;
    }
}

}  // namespace

Audio demoSignal(double sampleRate, double seconds)
{
    Audio a;
    a.sampleRate = sampleRate;
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    a.data.assign(2, std::vector<float>(frames, 0.0f));

    Noise noise;
    const double beat = 60.0 / 120.0;
    const auto eighth = static_cast<size_t>(beat / 2.0 * sampleRate);
    // E1 E1 G1 E1 A1 A1 G1 D1, one eighth each, per bar.
    static constexpr int kBass[8] = {28, 28, 31, 28, 33, 33, 31, 26};
    // At the defaults an eighth is 12000 frames, so 384000 frames hold 32 steps, or four bars.
    for (size_t step = 0; step * eighth < frames; ++step) {
        const size_t at = step * eighth;
        const size_t inBar = step % 8;
        // Besides beats 1 and 3, the last eighth of every second bar (steps 15, 31) gets a pickup
        // kick.
        if (inBar == 0 || inBar == 4 || (inBar == 7 && step % 16 == 15))
            addKick(a, at);
        if (inBar == 2 || inBar == 6)
            addSnare(a, at, noise);
        // Snare and hat draw from the same generator, so swapping these calls or adding another
        // noise voice changes the samples after it.
        addHat(a, at, noise, inBar % 2 == 1 && inBar == 7);
        // Sounds for seven eighths of the step, 10500 of 12000 frames at 48 kHz, which leaves a
        // gap between notes.
        addBassNote(a, at, eighth - eighth / 8, kBass[inBar]);
    }

    float peak = 0.0f;
    for (const auto& ch : a.data)
        for (float s : ch)
            peak = std::max(peak, std::fabs(s));
    // With no frames the peak stays 0, and the gain would divide by it. One gain for both channels
    // keeps the stereo balance.
    if (peak > 0.0f) {
        const float gain = std::pow(10.0f, -3.0f / 20.0f) / peak;
        for (auto& ch : a.data)
            for (float& s : ch)
                s *= gain;
    }
    return a;
}

}  // namespace corvane::render
