// The editor's way to the component: values, edits as host gestures, preset selection. One
// per editor view created; the component keeps a weak reference and detaches it in
// terminate, after which alive() is false and nothing else is called. [main thread]
#pragma once

#include "view/ViewHost.h"

#include "pluginterfaces/gui/iplugview.h"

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
    bool hostParameterMenu(uint32_t id, const std::vector<desktop::Effect::MenuItem>& ours, float x, float y,
                           std::vector<desktop::Effect::MenuItem>& hostItems, bool& shown) override;

    void detach() { component_ = nullptr; }
    // The plug view the host's menus are made for; null once it is gone.
    void setPlugView(Steinberg::IPlugView* view) { plugView_ = view; }

private:
    // Each value its own begin/perform/end, unknown ids included (begin and end only).
    void presetEdits(const desktop::ValueList& values);

    ZRVST3Effect* component_;
    Steinberg::IPlugView* plugView_ = nullptr;
};

}  // namespace corvane::vst3
