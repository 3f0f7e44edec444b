// One plug-in instance as a CLAP host sees it, around one Effect: parameters in their plain
// values, events applied at their sample offsets, the saved-state block, latency changes
// answered with a restart request.
//
// Threads: process runs on the host's audio thread; the rest on the main thread, where the
// host's thread-check, when offered, holds every main-thread call to it. Crossing them:
// parameter values (Effect::setValue, one atomic word each), the bypass flag (the kernel's
// atomic), restartAsked_ (atomic), the host transport (the effect's first beat slot).
#pragma once

#include "clap/EditQueue.h"
#include "effect/BeatPublisher.h"
#include "effect/Effect.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace corvane::clapbinding {

inline constexpr clap_id kBypassId = 1000;

extern const clap_plugin_descriptor kDescriptor;

class ClapEditor;

class ClapPlugin {
public:
    static constexpr int kMaxEvents = 512;

    ClapPlugin(const clap_host* host, std::unique_ptr<desktop::Effect> effect);
    ~ClapPlugin();

    const clap_plugin* plugin() const { return &plugin_; }
    static ClapPlugin* from(const clap_plugin* plugin);

    // --- for the editor [main thread]
    desktop::Effect& effect() { return *effect_; }
    ClapEditor* editor() const { return editor_.get(); }
    bool createEditor();
    void destroyEditor();
    // A gesture's begin or end for the host.
    void editorEdit(const EditRecord& record);
    // A value from the editor: into the effect now, to the host with the next events.
    void editorValue(uint32_t id, float plain);

private:
    struct Event {
        clap_id id = 0;
        uint32_t time = 0;
        double value = 0.0;  // plain
    };

    bool mainThread() const;
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    clap_process_status process(const clap_process* process);
    void publishTransport(const clap_event_transport& transport);  // [audio thread]
    const void* extension(const char* id) const;

    void gather(const clap_input_events* events);
    void apply(const Event& event);
    void flush(const clap_input_events* in, const clap_output_events* out);
    // The editor's records as output events. [audio thread, or main thread while not processing]
    void sendEdits(const clap_output_events* out);
    // After a change that may move the latency: a restart while active, else the host's
    // latency callback. [any thread; the callback only from the main thread]
    void latencyMayHaveMoved(bool audioThread);

    bool paramInfo(uint32_t index, clap_param_info* info) const;
    bool paramValue(clap_id id, double* value) const;
    bool valueToText(clap_id id, double value, char* out, uint32_t capacity) const;
    bool textToValue(clap_id id, const char* text, double* value) const;
    bool save(const clap_ostream* stream) const;
    bool load(const clap_istream* stream);
    uint32_t latency() const;

    static const clap_plugin_audio_ports kAudioPorts;
    static const clap_plugin_params kParams;
    static const clap_plugin_state kState;
    static const clap_plugin_latency kLatency;

    clap_plugin plugin_{};
    const clap_host* host_;
    const clap_host_thread_check* threadCheck_ = nullptr;
    const clap_host_latency* hostLatency_ = nullptr;
    const clap_host_params* hostParams_ = nullptr;
    std::unique_ptr<desktop::Effect> effect_;
    std::array<Event, kMaxEvents> events_{};  // audio thread only (or main while inactive)
    desktop::BeatPublisher transport_;        // likewise
    int eventCount_ = 0;
    uint32_t blockLimit_ = 4096;
    bool active_ = false;           // main thread
    int32_t activeLatency_ = 0;     // fixed while active
    std::atomic<bool> restartAsked_{false};
    EditQueue edits_;
    std::unique_ptr<ClapEditor> editor_;  // main thread
};

}  // namespace corvane::clapbinding
