// Shared pieces of the module tests: the built bundle loaded once per test program the way a
// host loads it, a fresh instance per test, an in-process oracle effect for expected values,
// and the effect's values read back from the module's own saved state.
#pragma once

#include "compressor/CompressorEffect.h"
#include "state/Dictionary.h"
#include "state/State.h"
#include "tools/vst3host/Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::vst3test {

namespace sb = Steinberg;
namespace vst = Steinberg::Vst;
using vst3host::Module;
using vst3host::Plugin;

constexpr vst::ParamID kBypassId = 1000;
constexpr vst::ParamID kThresholdId = 0;
constexpr vst::ParamID kOutputGainId = 8;
constexpr vst::ParamID kLookaheadId = 11;
constexpr vst::ParamID kStyleId = 12;
constexpr vst::ParamID kMixId = 6;

inline Module& module()
{
    static std::unique_ptr<Module> loaded = [] {
        std::string error;
        auto m = Module::load(CORVANE_VST3_BUNDLE, &error);
        if (!m)
            ADD_FAILURE() << "cannot load " << CORVANE_VST3_BUNDLE << ": " << error;
        return m;
    }();
    if (!loaded)
        throw std::runtime_error("module not loaded");
    return *loaded;
}

inline std::unique_ptr<Plugin> newPlugin(bool offerRunLoop = true)
{
    std::string error;
    auto plugin = Plugin::create(module(), &error, nullptr, offerRunLoop);
    if (!plugin)
        ADD_FAILURE() << "cannot create the instance: " << error;
    return plugin;
}

// A fresh effect of the same build, for expected conversions and defaults.
inline const desktop::Effect& oracle()
{
    static std::unique_ptr<desktop::Effect> effect = desktop::createEffect();
    return *effect;
}

inline double normalized(vst::ParamID id, float plain)
{
    return oracle().param(id)->toNormalized(plain);
}

// The effect's current plain values (every saved parameter) and its bypass switch, as the
// module writes them into its state.
struct Snapshot {
    std::map<uint32_t, double> values;
    bool bypass = false;
    int64_t presetNumber = 0;
    std::string presetName;
};

inline Snapshot snapshot(Plugin& plugin)
{
    Snapshot out;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plugin.saveState(bytes));
    auto dictionary = desktop::state::decode(bytes.data(), bytes.size());
    if (!dictionary) {
        ADD_FAILURE() << "the module's state does not decode";
        return out;
    }
    out.bypass = desktop::state::bypassIn(dictionary.get());
    out.presetNumber = dictionary->integer("CorvaneDevezPresetNumber").value_or(-999);
    out.presetName = dictionary->string("CorvaneDevezPresetName").value_or("");
    if (auto params = dictionary->dictionary("CorvaneDevezParameters")) {
        for (const desktop::ParamSpec& spec : oracle().params()) {
            const std::string key = std::to_string(spec.id);
            if (auto real = params->real(key))
                out.values[spec.id] = *real;
            else if (auto integer = params->integer(key))
                out.values[spec.id] = static_cast<double>(*integer);
        }
    }
    return out;
}

// Stereo buffers with stable channel-pointer arrays.
struct Buffers {
    Buffers(int channels, int frames)
        : in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))),
          out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)))
    {
        for (int c = 0; c < channels; ++c) {
            inPtr.push_back(in[static_cast<size_t>(c)].data());
            outPtr.push_back(out[static_cast<size_t>(c)].data());
        }
    }
    void fill(float value)
    {
        for (auto& channel : in)
            std::fill(channel.begin(), channel.end(), value);
    }
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
};

}  // namespace corvane::vst3test
