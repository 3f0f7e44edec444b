// A host's audio thread calling process in real time, 512-sample blocks at 48 kHz, as a DAW
// does even with its transport stopped: a 1 kHz tone or a looped signal scaled by `level`
// (0: silence), with the host transport stopped or playing at 120 bpm. Used by the editor's
// GUI tests and the editor benchmark.
#pragma once

#include "tools/vst3host/Host.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace corvane::testsupport {

class RealTimeAudio {
public:
    static constexpr int kBlock = 512;
    static constexpr double kRate = 48000;

    // loop: two channels of equal length to play over and over; empty for the tone.
    explicit RealTimeAudio(vst3host::Plugin& p, std::vector<std::vector<float>> loop = {})
        : plugin_(p), loop_(std::move(loop)), thread_([this] { run(); })
    {
    }
    ~RealTimeAudio()
    {
        stop_ = true;
        thread_.join();
    }
    RealTimeAudio(const RealTimeAudio&) = delete;
    RealTimeAudio& operator=(const RealTimeAudio&) = delete;

    std::atomic<float> level{0};
    std::atomic<bool> playing{false};
    std::atomic<int> soundBlocks{0};  // blocks processed with a level above 0

private:
    float sample(int channel, long at) const
    {
        if (loop_.size() < 2 || loop_[0].empty())
            return static_cast<float>(std::sin(2 * M_PI * 1000.0 * double(at) / kRate));
        const auto& c = loop_[size_t(channel)];
        return c[size_t(at) % c.size()];
    }

    void run()
    {
        namespace vst = Steinberg::Vst;
        std::vector<float> left(kBlock), right(kBlock);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {left.data(), right.data()};
        vst3host::ParameterChanges changes;
        vst::ProcessContext context{};
        context.sampleRate = kRate;
        context.tempo = 120;
        auto due = std::chrono::steady_clock::now();
        for (long at = 0; !stop_; at += kBlock) {
            const float a = level.load();
            for (int i = 0; i < kBlock; ++i) {
                left[size_t(i)] = a * sample(0, at + i);
                right[size_t(i)] = a * sample(1, at + i);
            }
            context.state = vst::ProcessContext::kTempoValid | vst::ProcessContext::kProjectTimeMusicValid |
                            (playing ? vst::ProcessContext::kPlaying : 0);
            context.projectTimeMusic = double(at) / kRate * 2;  // quarter notes at 120 bpm
            changes.clear();
            vst3host::Plugin::Block b;
            b.inputs = in;
            b.outputs = out;
            b.inputChannels = b.outputChannels = 2;
            b.frames = kBlock;
            b.inputChanges = &changes;
            b.context = &context;
            plugin_.process(b);
            if (a > 0)
                soundBlocks.fetch_add(1);
            due += std::chrono::microseconds(static_cast<long>(kBlock * 1e6 / kRate));
            std::this_thread::sleep_until(due);
        }
    }

    vst3host::Plugin& plugin_;
    std::vector<std::vector<float>> loop_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace corvane::testsupport
