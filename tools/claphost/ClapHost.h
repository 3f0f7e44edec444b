// A small CLAP host for tests and tools: loads a module, creates an instance with a host that
// records what the plug-in asks of it, and drives it with parameter events at chosen offsets
// and with memory streams.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::claphost {

class Module {
public:
    // Calls clap_entry's init; null on failure, with the reason in *error.
    static std::unique_ptr<Module> load(const std::string& path, std::string* error = nullptr);
    ~Module();  // deinit, unload
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_plugin_entry* entry() const { return entry_; }
    const clap_plugin_factory* factory() const { return factory_; }
    std::vector<const clap_plugin_descriptor*> descriptors() const;

private:
    Module() = default;
    void* handle_ = nullptr;
    const clap_plugin_entry* entry_ = nullptr;
    const clap_plugin_factory* factory_ = nullptr;
};

// What the plug-in asked of the host, counted.
struct HostRecord {
    int restarts = 0;
    int callbacks = 0;
    int latencyChanged = 0;
    int rescans = 0;
    int stateDirty = 0;
    int flushRequests = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
};

// A memory stream either way, optionally handing out at most readChunk bytes per call or
// failing every call.
struct MemoryStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t chunk = 0;  // 0: no limit
    bool fail = false;
    clap_istream in() const;
    clap_ostream out();
};

// One process call's record over one input and one output port of the same width; the
// fields may be changed before the call.
struct ProcessCall {
    ProcessCall(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                const clap_input_events* inEvents, const clap_output_events* outEvents);
    ProcessCall(const ProcessCall&) = delete;
    ProcessCall& operator=(const ProcessCall&) = delete;
    clap_audio_buffer input{};
    clap_audio_buffer output{};
    clap_process process{};
};

class Plugin {
public:
    // id: null picks the first descriptor.
    static std::unique_ptr<Plugin> create(Module& module, std::string* error = nullptr, const char* id = nullptr);
    ~Plugin();  // deactivates, destroys
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin* plugin() const { return plugin_; }
    const clap_plugin_params* params() const { return params_; }
    const clap_plugin_state* state() const { return state_; }
    const clap_plugin_latency* latencyExtension() const { return latency_; }
    const clap_plugin_audio_ports* audioPorts() const { return ports_; }
    const void* extension(const char* id) const;
    HostRecord& record() { return record_; }
    // The thread the host counts as its main thread; the creating thread by default.
    void setMainThread(std::thread::id id) { mainThread_ = id; }

    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool active() const { return active_; }

    // Parameter value events for the next process or flush call.
    void addEvent(clap_id id, uint32_t time, double value);
    // Adds a raw event record (any type, copied as its header's size says).
    void addRawEvent(const clap_event_header* header);
    clap_process_status process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames);
    // The whole clap_process, for the cases above's shape cannot express.
    clap_process_status process(const clap_process& process);
    void flush();
    // The events of the last process or flush call's output queue.
    const std::vector<clap_event_param_value>& outputEvents() const { return output_; }
    const std::vector<uint16_t>& outputTypes() const { return outputTypes_; }
    const clap_input_events* pendingEvents() const { return &inEvents_; }
    const clap_output_events* outputQueue() const { return &outEvents_; }

    std::vector<clap_param_info> parameterInfos() const;
    std::optional<double> value(clap_id id) const;
    std::optional<std::string> text(clap_id id, double value) const;
    std::optional<double> parse(clap_id id, const std::string& text) const;
    uint32_t latency() const;

    // --- timers the plug-in registered (timer-support), fired by pump on this thread
    const std::map<clap_id, uint32_t>& timers() const { return timers_; }
    // Fires every timer due, for ms milliseconds; returns early when done() answers true.
    bool pump(int ms, const std::function<bool()>& done = {});
    const clap_plugin_gui* gui() const { return gui_; }

    bool save(std::vector<uint8_t>& bytes) const;
    bool load(const MemoryStream& stream);
    bool load(const std::vector<uint8_t>& bytes);

private:
    Plugin();
    static Plugin* self(const clap_host* host);

    clap_host host_{};
    const clap_plugin* plugin_ = nullptr;
    const clap_plugin_params* params_ = nullptr;
    const clap_plugin_state* state_ = nullptr;
    const clap_plugin_latency* latency_ = nullptr;
    const clap_plugin_audio_ports* ports_ = nullptr;
    const clap_plugin_gui* gui_ = nullptr;
    const clap_plugin_timer_support* timerSupport_ = nullptr;
    std::map<clap_id, uint32_t> timers_;
    std::map<clap_id, std::chrono::steady_clock::time_point> lastFired_;
    clap_id nextTimer_ = 1;
    HostRecord record_;
    std::thread::id mainThread_;
    bool active_ = false;
    bool processing_ = false;
    std::vector<uint8_t> pending_;        // event records, 8-byte aligned
    std::vector<size_t> pendingOffsets_;
    clap_input_events inEvents_{};
    clap_output_events outEvents_{};
    std::vector<clap_event_param_value> output_;
    std::vector<uint16_t> outputTypes_;
};

}  // namespace corvane::claphost
