// The editor's one way to the component: values, edits as host gestures, presets. The
// editor calls nothing else of the plug-in and checks alive() before any other call.
// [main thread]
#pragma once

#include "effect/Effect.h"

#include <cstdint>
#include <vector>

namespace corvane::desktop {

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // True while the component exists and has not been terminated.
    virtual bool alive() const = 0;
    // Only valid while alive().
    virtual Effect& effect() = 0;
    virtual float value(uint32_t id) = 0;  // plain
    virtual void beginEdit(uint32_t id) = 0;
    virtual void performEdit(uint32_t id, float plain) = 0;
    virtual void endEdit(uint32_t id) = 0;
    virtual void selectFactoryPreset(int index) = 0;
    virtual void applyUserPreset(const ValueList& values, const PresetInfo& info) = 0;

    // The host's own menu for parameter id (automation, MIDI learn), to follow the editor's
    // items ours. False when the host offers none. Otherwise either its items are appended
    // to hostItems, for the editor to show after ours, or, when only the host can show them,
    // the host has shown ours and its own together at (x, y), pixels of the editor's window,
    // and shown is set.
    virtual bool hostParameterMenu(uint32_t id, const std::vector<Effect::MenuItem>& ours, float x, float y,
                                   std::vector<Effect::MenuItem>& hostItems, bool& shown)
    {
        (void)id, (void)ours, (void)x, (void)y, (void)hostItems, (void)shown;
        return false;
    }
};

}  // namespace corvane::desktop
