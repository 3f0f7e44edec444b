// The module's entry point: the plug-in's descriptor.
#include "lv2/Plugin.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>

namespace {

using corvane::lv2::Plugin;

// The handle is the pointer that instantiate returned, so the cast restores its exact type.
Plugin* self(LV2_Handle handle)
{
    return static_cast<Plugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    // A null result tells the host that instantiation failed.
    return Plugin::create(rate, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    self(handle)->connect(port, data);
}

void activate(LV2_Handle handle)
{
    self(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames)
{
    self(handle)->run(frames);
}

// Nothing needs stopping here, since activate resets the effect before the host runs it again.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle)
{
    // Pairs with the new in Plugin::create; the host must not use the handle afterwards.
    delete self(handle);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const*)
{
    return self(handle)->save(store, state);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t, const LV2_Feature* const*)
{
    return self(handle)->restore(retrieve, state);
}

const LV2_State_Interface kState = {save, restore};

const void* extensionData(const char* uri)
{
    // Hosts ask for extensions by URI; null means that the extension is not supported.
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0)
        return &kState;
    return nullptr;
}

// The entries are positional and must keep the field order of LV2_Descriptor.
const LV2_Descriptor kDescriptor = {
    corvane::lv2::kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // A host counts the index up from 0 until it gets null, so index 1 ends the list.
    return index == 0 ? &kDescriptor : nullptr;
}
