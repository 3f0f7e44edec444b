// The one object a host creates per plug-in instance: component, processor and edit
// controller with units around one Effect. Host blocks become sub-blocks split at every
// sample-accurate event; the host transport goes into the effect's first beat slot; latency
// changes caused by parameters are reported back to the host.
//
// Threads: process runs on the host's audio thread; everything else on the main thread,
// except the latency check, which runs on the latency reporter's own thread while no run loop
// carries it. Crossing them: parameter values (Effect::setValue, one 32-bit word each), the
// bypass flag (the kernel's atomic), reportedLatency_ and latencyCheck_ (atomics), the beat
// slot (sequence counter).
#pragma once

#include "effect/BeatPublisher.h"
#include "effect/Effect.h"
#include "pluginterfaces/gui/iplugview.h"
#include "vst3/LatencyReporter.h"
#include "vst3/sdk/SingleComponentEffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::vst3 {

class VST3ViewHost;

class ZRVST3Effect : public sdk::SingleComponentEffect, private LatencyReporter::Check {
public:
    static constexpr int kMaxEvents = 512;

    // Plain data; the array's records are reused in place.
    struct Event {
        int32_t id = 0;          // parameter id, 1000 for bypass, -1 for a MIDI message
        int32_t sampleOffset = 0;
        double value = 0.0;      // normalized (0 for MIDI)
        uint8_t status = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
    };

    ZRVST3Effect();  // around the compressor
    explicit ZRVST3Effect(std::unique_ptr<desktop::Effect> effect);
    ~ZRVST3Effect() override;

    static Steinberg::FUnknown* createInstance(void* context);
    // The host's handler for the editor's own use (its context menus); may be null.
    Steinberg::Vst::IComponentHandler* editorHandler() const { return componentHandler; }

    // --- IPluginBase [main thread]
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // --- IComponent [main thread]
    tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    // --- IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) SMTG_OVERRIDE;
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
    // [audio thread] No allocation, no lock.
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;
    uint32 PLUGIN_API getProcessContextRequirements() SMTG_OVERRIDE;

    // --- IEditController [main thread]
    tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) SMTG_OVERRIDE;
    tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                          Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;

    // [audio thread, or main thread while not processing]
    void apply(const Event& event);
    // [main thread] The latency check: reports a latency changed by automation.
    void checkLatency();

    desktop::Effect& effect() { return *effect_; }
    // [main thread] The editor binding offers its plug frame's run loop here (offerRunLoop)
    // and withdraws it (withdrawRunLoop) before the frame or the loop goes.
    LatencyReporter& latencyReporter() { return latency_; }
    // The run loop of the host context, if it offered one; the editor's fallback when its
    // plug frame has none. [main thread]
    Steinberg::Linux::IRunLoop* hostRunLoop() const { return contextRunLoop_; }

    OBJ_METHODS(ZRVST3Effect, sdk::SingleComponentEffect)

private:
    void registerParameters();
    // --- LatencyReporter::Check
    // [main thread, or the reporter's thread] Only atomics and the given handler.
    void checkLatency(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::Vst::IComponentHandler* currentHandler() override;
    // While the reporter's own thread carries the check, main-thread calls that follow
    // automation in practice check at once too (setParamNormalized, getState, setState).
    void checkLatencyWithoutRunLoop();
    void gatherEvents(Steinberg::Vst::ProcessData& data);
    void insertEvent(const Event& event);
    void publishTransport(const Steinberg::Vst::ProcessContext& context);  // [audio thread]

    std::unique_ptr<desktop::Effect> effect_;
    std::array<Event, kMaxEvents> events_{};  // audio thread only
    int eventCount_ = 0;                      // audio thread only
    // The host transport into the effect's first beat slot; audio thread only, its rate set
    // with the processing setup.
    desktop::BeatPublisher transport_;
    // Set on activation [main thread], read by process; the effect is always prepared for
    // at least this many samples.
    int32_t blockLimit_ = 4096;
    // Exchanged by the latency check and the main thread; read anywhere.
    std::atomic<int32_t> reportedLatency_{0};
    // Set on the audio thread when an applied change may alter the latency; exchanged to
    // false by the latency check.
    std::atomic<bool> latencyCheck_{false};
    bool active_ = false;  // main thread only
    // Declared after effect_: destroyed (its thread joined) before the effect it checks.
    LatencyReporter latency_{*this};
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> contextRunLoop_;  // main thread only
    // One entry per editor ever created; terminate detaches the live ones. [main thread]
    std::vector<std::weak_ptr<VST3ViewHost>> viewHosts_;
};

}  // namespace corvane::vst3
