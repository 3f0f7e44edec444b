// Every value of an effect and its current preset, to show that an operation that failed
// changed nothing.
#pragma once

#include "effect/Effect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testsupport {

struct EffectSnapshot {
    std::vector<float> values;  // in parameter order
    int32_t presetNumber;
    std::string presetName;
    bool operator==(const EffectSnapshot&) const = default;
};

inline EffectSnapshot snapshot(const corvane::desktop::Effect& effect)
{
    EffectSnapshot s{{}, effect.currentPreset().number, effect.currentPreset().name};
    for (const corvane::desktop::ParamSpec& spec : effect.params())
        s.values.push_back(effect.value(spec.id));
    return s;
}

}  // namespace corvane::testsupport
