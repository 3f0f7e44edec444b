/*
 * Forwards the editor's reads and edits to the component, which must still be attached when a call
 * begins. A single edit changes the component's value first and then tells the host. A preset is
 * replayed as one such gesture per value, and only afterwards recorded as the current one.
 */
#include "vst3/VST3ViewHost.h"

#include "vst3/ZRVST3Effect.h"

namespace corvane::vst3 {

desktop::Effect& VST3ViewHost::effect()
{
    return component_->effect();
}

float VST3ViewHost::value(uint32_t id)
{
    return component_->effect().value(id);
}

void VST3ViewHost::beginEdit(uint32_t id)
{
    component_->beginEdit(id);
}

void VST3ViewHost::performEdit(uint32_t id, float plain)
{
    const desktop::ParamSpec* spec = component_->effect().param(id);
    if (!spec)
        return;
    const double normalized = spec->toNormalized(plain);
    component_->setParamNormalized(id, normalized);
    component_->performEdit(id, normalized);
}

void VST3ViewHost::endEdit(uint32_t id)
{
    component_->endEdit(id);
}

void VST3ViewHost::presetEdits(const desktop::ValueList& values)
{
    for (const auto& [id, plain] : values) {
        beginEdit(id);
        performEdit(id, plain);
        endEdit(id);
        // A host may terminate the component from inside its handler.
        if (!component_)
            return;
    }
}

void VST3ViewHost::selectFactoryPreset(int index)
{
    desktop::Effect& fx = component_->effect();
    if (index < 0 || static_cast<size_t>(index) >= fx.presets().size())
        return;
    // Copied before the edits, because presetEdits can return with the component detached; neither
    // fx nor its preset list is touched after that.
    const std::string name = fx.presets()[static_cast<size_t>(index)].name;
    presetEdits(fx.presetValues(index));
    if (component_)
        component_->effect().setCurrentPreset({index, name});
}

void VST3ViewHost::applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info)
{
    presetEdits(values);
    // Null here means the component was detached during the edits, which leaves no effect to
    // record the preset on.
    if (component_)
        component_->effect().setCurrentPreset(info);
}

}  // namespace corvane::vst3
