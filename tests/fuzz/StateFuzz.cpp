// libFuzzer target: any byte block through the host's restore path (decode, read, apply to a
// fresh compressor), then the state saved again must load back to the same values.
#include "compressor/CompressorEffect.h"
#include "state/Dictionary.h"
#include "state/State.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using namespace corvane::desktop;

// A broken invariant is a finding: abort so libFuzzer keeps the input.
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 8)
        (void)state::payloadLength(data);
    const auto dictionary = state::decode(data, size);
    if (!dictionary)
        return 0;

    auto effect = createEffect();
    const state::Saved saved = state::read(*effect, dictionary.get());
    const bool bypass = state::bypassIn(dictionary.get());
    state::apply(*effect, saved);
    effect->readExtraState(*dictionary, false);
    effect->setBypass(bypass);

    for (const ParamSpec& spec : effect->params()) {
        const float v = effect->value(spec.id);
        require(!std::isnan(v) && v >= spec.minValue && v <= spec.maxValue);
    }

    // Whatever was loaded, saving it again gives a block that loads to the same state.
    const auto bytes = state::encode(*effect, bypass);
    const auto again = state::decode(bytes.data(), bytes.size());
    require(again != nullptr);
    auto copy = createEffect();
    state::apply(*copy, state::read(*copy, again.get()));
    for (const ParamSpec& spec : effect->params())
        require(!spec.saved || copy->value(spec.id) == effect->value(spec.id));
    require(copy->currentPreset().number == effect->currentPreset().number);
    require(copy->currentPreset().name == effect->currentPreset().name);
    require(state::bypassIn(again.get()) == bypass);
    return 0;
}
