// One LV2 instance around one Effect: the ports read at the start of every run(), the audio
// split into the kernel's block size, the saved state as one chunk property.
//
// Threads: run() on the host's audio thread (no allocation, lock or system call); state,
// activation and the editor on the main thread. Crossing them: the effect's values and
// bypass flag (atomics), as in the VST 3 binding.
#pragma once

#include "effect/BeatPublisher.h"
#include "effect/Effect.h"
#include "lv2/Ports.h"
#include "lv2/Transport.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::lv2 {

// The data of the host feature with this URI; null when the host offers none.
const void* featureData(const LV2_Feature* const* features, const char* uri);

class Plugin {
public:
    static constexpr int kMaxBlock = 4096;

    // Null for a rate the effect cannot run at, or when memory runs out.
    static Plugin* create(double sampleRate, const LV2_Feature* const* features) noexcept;

    void connect(uint32_t port, void* data);
    void activate();
    void run(uint32_t frames);  // [audio thread]

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    desktop::Effect& effect() { return *effect_; }
    const std::vector<const desktop::ParamSpec*>& controls() const { return controls_; }
    const PortLayout& layout() const { return layout_; }

private:
    Plugin(std::unique_ptr<desktop::Effect> effect, const LV2_URID_Map* map, double sampleRate);
    void readPorts();  // [audio thread]

    std::unique_ptr<desktop::Effect> effect_;
    std::vector<const desktop::ParamSpec*> controls_;
    PortLayout layout_;
    const float* in_[2] = {nullptr, nullptr};
    float* out_[2] = {nullptr, nullptr};
    std::vector<const float*> controlPorts_;
    // The port values last taken over: a port that keeps its value leaves the effect alone,
    // so a restored state is not undone by ports that never moved.
    std::vector<float> taken_;
    const float* enabled_ = nullptr;
    float takenEnabled_ = 1.0f;
    float* latency_ = nullptr;
    // The host's transport into the effect's first beat slot, as the VST 3 binding does.
    const LV2_Atom_Sequence* transportIn_ = nullptr;
    HostTimeline timeline_;
    desktop::BeatPublisher transport_;
    LV2_URID stateKey_ = 0;
    LV2_URID chunkType_ = 0;
};

}  // namespace corvane::lv2
