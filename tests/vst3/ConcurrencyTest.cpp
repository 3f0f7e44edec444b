// The audio thread processing while the main thread automates, saves and loads state and
// reads the transport slot, and the latency reporter's thread beside them: run under
// ThreadSanitizer, it shows that only atomics cross. The slot reader checks that no snapshot
// it accepts is torn.
#include "effect/BeatTransport.h"
#include "state/State.h"
#include "tools/vst3host/Host.h"
#include "vst3/ZRVST3Effect.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// 64-sample stereo blocks of a constant signal, processed in place.
struct Blocks {
    std::vector<float> left = std::vector<float>(64, 0.25f), right = std::vector<float>(64, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers in{}, out{};

    Blocks()
    {
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = channels;
    }
    void process(ZRVST3Effect& component, IParameterChanges& changes, ProcessContext* context = nullptr)
    {
        ProcessData data;
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &changes;
        data.processContext = context;
        component.process(data);
    }
};

// A component without a run loop in its host context, prepared for 64-sample stereo blocks,
// reporting to handler.
ZRVST3Effect* activeComponent(vst3host::ComponentHandler& handler)
{
    auto* component = new ZRVST3Effect();
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_EQ(component->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    EXPECT_EQ(component->setupProcessing(setup), kResultOk);
    component->setComponentHandler(&handler);
    EXPECT_EQ(component->setActive(true), kResultOk);
    return component;
}

TEST(Vst3Concurrency, AudioAndMainThreadsShareOnlyAtomics)
{
    vst3host::ComponentHandler handler;
    ZRVST3Effect* component = activeComponent(handler);
    const std::vector<uint8_t> saved = desktop::state::encode(component->effect(), false);

    std::atomic<bool> stop{false};
    // On a busy machine either thread may run alone for a while; the audio thread keeps
    // going until the main thread has made its rounds after its first accepted read, so
    // the two really overlap.
    std::atomic<int> mainRounds{0};
    std::thread audio([&] {
        Blocks blocks;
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
            blocks.process(*component, changes, &context);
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

// One 64-sample block with Lookahead (normalised, 0..1 over 0..20 ms) changed at sample 16.
void processWithLookahead(ZRVST3Effect& component, vst3host::ParameterChanges& changes, double lookahead)
{
    Blocks blocks;
    changes.clear();
    changes.add(11, 16, lookahead);
    blocks.process(component, changes);
}

int latencyReports(const vst3host::ComponentHandler& handler)
{
    return handler.restarts(kLatencyChanged);
}

void waitReports(const vst3host::ComponentHandler& handler, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (latencyReports(handler) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The seam the editor binding uses: a run loop offered by a plug frame takes the check over
// from the reporter's thread and gives it back when withdrawn, each change reported once.
TEST(Vst3Concurrency, LatencyCheckMovesBetweenItsThreadAndAnOfferedRunLoop)
{
    vst3host::ComponentHandler handler;
    vst3host::RunLoop frameLoop;
    vst3host::ParameterChanges changes;
    ZRVST3Effect* component = activeComponent(handler);
    LatencyReporter& reporter = component->latencyReporter();
    EXPECT_TRUE(reporter.threadRunning());

    reporter.offerRunLoop(&frameLoop);
    EXPECT_FALSE(reporter.threadRunning());
    EXPECT_EQ(frameLoop.timerCount(), 1u);
    processWithLookahead(*component, changes, 0.25);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(latencyReports(handler), 0);  // the sleeping thread does not report
    frameLoop.advance(LatencyReporter::kPeriodMs);
    EXPECT_EQ(latencyReports(handler), 1);

    // Withdrawn with a change pending: the thread picks it up.
    processWithLookahead(*component, changes, 0.5);
    reporter.withdrawRunLoop(&frameLoop);
    EXPECT_EQ(frameLoop.timerCount(), 0u);
    EXPECT_TRUE(reporter.threadRunning());
    waitReports(handler, 2);
    EXPECT_EQ(latencyReports(handler), 2);

    // Offered again with a change pending: reported once, by whichever side looks first.
    processWithLookahead(*component, changes, 0.75);
    reporter.offerRunLoop(&frameLoop);
    frameLoop.advance(LatencyReporter::kPeriodMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(latencyReports(handler), 3);
    EXPECT_EQ(component->getLatencySamples(), 720u);

    reporter.withdrawRunLoop(&frameLoop);
    component->setActive(false);
    component->terminate();
    component->release();
    EXPECT_EQ(frameLoop.heldReferences(), 0);
}

// Under ThreadSanitizer: the reporter's thread checking while the audio thread automates
// Lookahead and the main thread moves the check between the thread and a run loop, then
// terminate with the thread still running.
TEST(Vst3Concurrency, LatencyReporterThreadAgainstAudioAndMainThreads)
{
    vst3host::ComponentHandler handler;
    vst3host::RunLoop frameLoop;
    ZRVST3Effect* component = activeComponent(handler);
    LatencyReporter& reporter = component->latencyReporter();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        vst3host::ParameterChanges changes;
        for (int block = 0; !stop.load(); ++block)
            processWithLookahead(*component, changes, (block / 50) % 2 ? 0.1 : 0.2);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        if (round % 2)
            reporter.offerRunLoop(&frameLoop);
        else
            reporter.withdrawRunLoop(&frameLoop);
        frameLoop.advance(LatencyReporter::kPeriodMs);
        component->getLatencySamples();
        std::this_thread::sleep_for(std::chrono::milliseconds(90));
    }
    stop = true;
    audio.join();
    reporter.withdrawRunLoop(&frameLoop);
    EXPECT_TRUE(reporter.threadRunning());
    EXPECT_GT(latencyReports(handler), 0);

    component->terminate();  // still active: terminate stops the thread itself
    EXPECT_FALSE(reporter.threadRunning());
    const int reports = latencyReports(handler);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(latencyReports(handler), reports);
    component->release();
}

}  // namespace
}  // namespace corvane::vst3
