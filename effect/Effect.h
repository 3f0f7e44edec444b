// The format-independent model of one audio effect: parameter descriptions, current plain
// values, factory presets, the current preset and the transport slots. The plug-in binding,
// the editor and the state code reach the audio engine and the panel only through it.
//
// Values cross this interface as plain values in the parameter's own unit; normalised
// values exist only at the host boundary (ParamSpec::toNormalized / toPlain).
#pragma once

#include "effect/BeatTransport.h"
#include "effect/PanelRecords.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::desktop {

namespace state {
class Dictionary;  // the saved-state key-value record, defined by the state code
}

struct ParamSpec {
    uint32_t id = 0;
    std::string dawIdentifier;  // suffix "Reset" marks a reset-action parameter
    std::string name;
    std::string group;
    int32_t unit = 0;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    std::vector<std::string> list;  // list texts; plain value = minValue + index
    bool logScale = false;
    bool saved = true;
    bool viewOnly = false;  // display preference: never reaches the DSP or factory presets
    bool inMenu = true;

    double toNormalized(float plain) const;
    float toPlain(double normalized) const;
};

using ValueList = std::vector<std::pair<uint32_t, float>>;

struct PresetSpec {
    std::string name;
    ValueList values;
};

struct PresetInfo {
    int32_t number = 0;
    std::string name;
};

struct InputRules {
    float doubleClickDistance = 12.0f;  // view points, in x and in y
    bool longPress = false;
    bool pinch = false;
};

class Effect {
public:
    static constexpr uint32_t kIdCount = 4096;

    struct MenuItem {
        std::string title;
        bool checked = false;
        bool enabled = true;
        bool destructive = false;
        bool section = false;
        std::vector<MenuItem> children;
        std::function<void()> action;
    };

    Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // slots 0, 1
    virtual ~Effect();

    // --- non-virtual operations ---------------------------------------------------------
    const ParamSpec* param(uint32_t id) const;
    void addParam(ParamSpec spec);

    // Registers rows 0 .. count-1 of a parameter table; each default is also handed to the
    // engine through dspSet, so the audio side starts from it.
    template <typename Row>
    void addTable(int count, const Row* (*rowAt)(unsigned), const char* (*groupFor)(uint32_t));

    void addViewOptions();

    float value(uint32_t id) const;
    // Clamps and stores; answers true when the change may alter the latency.
    // [audio thread for automation, main thread otherwise]
    bool setValue(uint32_t id, float plain);

    std::vector<std::string> groups() const;

    PresetInfo currentPreset() const;
    void setCurrentPreset(PresetInfo preset);

    const std::vector<ParamSpec>& params() const { return params_; }
    const std::vector<PresetSpec>& presets() const { return presets_; }
    void addPreset(PresetSpec preset) { presets_.push_back(std::move(preset)); }

    // Slot 0 is the host transport (written on the audio thread by the plug-in binding),
    // slot 1 the MIDI-clock slot, which nothing writes.
    QVKBeatSlot* beatSlots() { return beatSlots_.data(); }
    const QVKBeatSlot* beatSlots() const { return beatSlots_.data(); }

    // [main thread, before processing starts] The caller of process keeps the engine's
    // floating-point modes (flush to zero, denormals are zero) set around every call, as the
    // plug-in binding does once per host call; the engine then leaves the modes alone, which
    // spares it reading the control word, a wait for all floating-point work in flight.
    void setCallerFlushes(bool flushes) { callerFlushes_ = flushes; }
    bool callerFlushes() const { return callerFlushes_; }

    static const char* unitLabel(int32_t unit);
    static std::vector<std::string> splitList(const char* text);

    // --- virtual interface, in slot order -----------------------------------------------
    virtual std::string valueString(const ParamSpec& spec, float plain) const;     // 2
    virtual int viewKind() const = 0;                                              // 3
    virtual ValueList presetValues(int index) const;                               // 4
    virtual void prepare(double sampleRate, int channels, int maxBlock) = 0;       // 5
    virtual void reset() = 0;                                                      // 6
    virtual void setBypass(bool bypass) = 0;                                       // 7
    virtual bool bypass() const = 0;                                               // 8
    virtual int latencySamples() const = 0;                                        // 9
    virtual double sampleRate() const = 0;                                         // 10
    virtual void process(const float* const* in, float* const* out, int channels,
                         int frames) = 0;                                          // 11
    virtual void hostTiming(bool valid, double quarterNotes, double tempo, bool playing); // 12
    virtual void setReceivesMIDI(bool receives);                                   // 13
    virtual bool wantsMIDI() const;                                                // 14
    virtual void midi(uint8_t status, uint8_t data1, uint8_t data2, double seconds); // 15
    virtual const char* presetFolder() const = 0;                                  // 16
    virtual void* createPanel() = 0;                                               // 17
    virtual void destroyPanel(void* panel) = 0;                                    // 18
    virtual bool pollMeters(ZRPanelMeter& meter) = 0;                              // 19
    virtual void willDraw(ZRPanelCallbacks& callbacks, ZRPanelMeter& meter);       // 20
    virtual int drawPanel(void* panel, NVGcontext* vg, float width, float height,
                          const ZRPanelInput* input, const ZRPanelCallbacks* callbacks,
                          const ZRPanelMeter* meter) = 0;                          // 21
    virtual bool panelValue(uint32_t id, float& out) const;                        // 22
    virtual bool panelAction(uint32_t id, int action, ValueList& edits);           // 23
    virtual void writeExtraState(state::Dictionary& dictionary) const;             // 24
    virtual void readExtraState(const state::Dictionary& dictionary,
                                bool fromUserPreset);                              // 25
    virtual void takeEdits(ValueList& edits);                                      // 26
    virtual bool contextMenu(float x, float y, std::vector<MenuItem>& items);      // 27
    virtual bool usesTap() const;                                                  // 28
    virtual size_t copyTap(int which, float* left, float* right, size_t max);      // 29
    virtual InputRules inputRules() const;                                         // 30
    virtual bool keepDrawing(bool panelBusy, double secondsSinceAudio,
                             bool pointerDown) const;                              // 31
    // The one path by which values reach the audio engine; safe from any thread.
    virtual void dspSet(uint32_t id, float plain) = 0;                             // 32
    virtual void dspRamp(uint32_t id, float plain, uint32_t samples) = 0;          // 33
    virtual bool affectsLatency(uint32_t id) const;                                // 34
    // Whether a frame drawn now with the meter record gathered since the last one would
    // look different from it; the view skips frames that would not. Main thread.
    virtual bool panelWouldChange(void* panel, const ZRPanelCallbacks& callbacks,
                                  const ZRPanelMeter& meter);                      // 35

private:
    std::vector<ParamSpec> params_;
    std::array<int32_t, kIdCount> indexById_;
    std::vector<PresetSpec> presets_;
    // One aligned 32-bit word per id, read and written from both threads without a lock.
    std::array<std::atomic<float>, kIdCount> values_;
    mutable std::mutex presetLock_;
    PresetInfo currentPreset_;  // guarded by presetLock_
    std::array<QVKBeatSlot, 2> beatSlots_{};
    bool callerFlushes_ = false;

    static_assert(std::atomic<float>::is_always_lock_free);
};

template <typename Row>
void Effect::addTable(int count, const Row* (*rowAt)(unsigned), const char* (*groupFor)(uint32_t))
{
    for (int i = 0; i < count; ++i) {
        const Row* row = rowAt(static_cast<unsigned>(i));
        if (!row)
            continue;
        ParamSpec spec;
        spec.id = row->address;
        spec.dawIdentifier = row->dawIdentifier ? row->dawIdentifier : "";
        spec.name = row->name ? row->name : "";
        const char* group = groupFor ? groupFor(spec.id) : nullptr;
        spec.group = group ? group : "";
        spec.unit = row->unit;
        spec.minValue = row->minValue;
        spec.maxValue = row->maxValue;
        spec.defaultValue = row->defaultValue;
        if (row->stepCount > 0 && row->valueList)
            spec.list = splitList(row->valueList);
        spec.logScale = row->logScale != 0;
        spec.saved = row->saved != 0;
        spec.viewOnly = false;
        spec.inMenu = true;
        const uint32_t id = spec.id;
        const float def = spec.defaultValue;
        addParam(std::move(spec));
        dspSet(id, def);
    }
}

}  // namespace corvane::desktop
