// The editor's one way to the component: values, edits as host gestures, presets. The
// editor calls nothing else of the plug-in and checks alive() before any other call.
// [main thread]
#pragma once

#include "effect/Effect.h"

#include <cstdint>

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
};

}  // namespace corvane::desktop
