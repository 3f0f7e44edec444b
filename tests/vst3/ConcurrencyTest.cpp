// The audio thread processing while the main thread automates, saves and loads state and
// reads the transport slot: run under ThreadSanitizer, it shows that only atomics cross.
// The slot reader checks that no snapshot it accepts is torn.
#include "effect/BeatTransport.h"
#include "state/State.h"
#include "tools/vst3host/Host.h"
#include "vst3/ZRVST3Effect.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace corvane::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The reader half of the slot's sequence protocol, as the editor uses it.
bool readSlot(const QVKBeatSlot& slot, QVKBeatTransport& out)
{
    auto& s = const_cast<QVKBeatSlot&>(slot);
    const uint32_t first = std::atomic_ref<uint32_t>(s.sequence).load(std::memory_order_acquire);
    if (first & 1u)
        return false;
    out.valid = std::atomic_ref<int32_t>(s.transport.valid).load(std::memory_order_acquire);
    out.tempo = std::atomic_ref<double>(s.transport.tempo).load(std::memory_order_acquire);
    out.bar = std::atomic_ref<double>(s.transport.bar).load(std::memory_order_acquire);
    return std::atomic_ref<uint32_t>(s.sequence).load(std::memory_order_relaxed) == first;
}

TEST(Vst3Concurrency, AudioAndMainThreadsShareOnlyAtomics)
{
    auto* component = new ZRVST3Effect();
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    ASSERT_EQ(component->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(component->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    const std::vector<uint8_t> saved = desktop::state::encode(component->effect(), false);

    std::atomic<bool> stop{false};
    // On a busy machine either thread may run alone for a while; the audio thread keeps
    // going until the main thread has made its rounds after its first accepted read, so
    // the two really overlap.
    std::atomic<int> mainRounds{0};
    std::thread audio([&] {
        std::vector<float> left(64, 0.25f), right(64, -0.25f);
        float* channels[2] = {left.data(), right.data()};
        AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = channels;
        vst3host::ParameterChanges changes;
        ProcessContext context{};
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                        ProcessContext::kProjectTimeMusicValid;
        for (int block = 0; block < 1000000 && (block < 3000 || mainRounds.load() < 200); ++block) {
            // Tempo and position move together, so a torn read shows as a mismatch.
            context.tempo = 60.0 + block % 100;
            context.projectTimeMusic = 4.0 * block;
            changes.clear();
            changes.add(0, block % 64, (block % 10) / 10.0);
            changes.add(11, 7, (block % 3) / 3.0);
            ProcessData data;
            data.numSamples = 64;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &in;
            data.outputs = &out;
            data.inputParameterChanges = &changes;
            data.processContext = &context;
            component->process(data);
        }
        stop = true;
    });

    int accepted = 0;
    for (int round = 0; !stop.load() || accepted == 0; ++round) {
        if (accepted > 0)
            mainRounds.fetch_add(1);
        QVKBeatTransport t{};
        if (readSlot(component->effect().beatSlots()[0], t) && t.valid) {
            ++accepted;
            ASSERT_EQ(t.tempo, 60.0 + static_cast<int>(std::lround(t.bar)) % 100);
        }
        component->setParamNormalized(8, (round % 7) / 7.0);
        component->setParamNormalized(1000, round % 2);
        if (round % 50 == 0) {
            vst3host::MemoryStream stream;
            component->getState(&stream);
            vst3host::MemoryStream load(saved);
            component->setState(&load);
            component->checkLatency();
        }
    }
    audio.join();
    EXPECT_GT(accepted, 0);
    component->setActive(false);
    component->terminate();
    component->release();
}

}  // namespace
}  // namespace corvane::vst3
