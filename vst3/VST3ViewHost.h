// The editor's way to the component: values, edits as host gestures, preset selection. One
// per editor view created; the component keeps a weak reference and detaches it in
// terminate, after which alive() is false and nothing else is called. [main thread]
#pragma once

#include "view/ViewHost.h"

namespace corvane::vst3 {

class ZRVST3Effect;

class VST3ViewHost final : public desktop::ViewHost {
public:
    explicit VST3ViewHost(ZRVST3Effect* component) : component_(component) {}

    bool alive() const override { return component_ != nullptr; }
    desktop::Effect& effect() override;
    float value(uint32_t id) override;
    void beginEdit(uint32_t id) override;
    void performEdit(uint32_t id, float plain) override;
    void endEdit(uint32_t id) override;
    void selectFactoryPreset(int index) override;
    void applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info) override;

    void detach() { component_ = nullptr; }

private:
    // Each value its own begin/perform/end, unknown ids included (begin and end only).
    void presetEdits(const desktop::ValueList& values);

    ZRVST3Effect* component_;
};

}  // namespace corvane::vst3
