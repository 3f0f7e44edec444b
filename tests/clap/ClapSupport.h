// The built CLAP module loaded once per test program, a fresh instance per test, and an
// in-process effect of the same build for expected values.
#pragma once

#include "compressor/CompressorEffect.h"
#include "tools/claphost/ClapHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::claptest {

using claphost::Module;
using claphost::Plugin;

// Written out here rather than read from the module, so they must follow its parameter ids; a
// stale one would send a test's events to the wrong parameter.
constexpr clap_id kBypassId = 1000;
constexpr clap_id kOutputGainId = 8;
constexpr clap_id kLookaheadId = 11;

inline Module& module()
{
    // The initialiser runs once, even when loading fails: the failure is recorded that one time,
    // the null pointer stays, and each later call throws without another attempt.
    static std::unique_ptr<Module> loaded = [] {
        std::string error;
        auto m = Module::load(CORVANE_CLAP_MODULE, &error);
        if (!m)
            ADD_FAILURE() << "cannot load " << CORVANE_CLAP_MODULE << ": " << error;
        return m;
    }();
    if (!loaded)
        throw std::runtime_error("module not loaded");
    return *loaded;
}

// Returns null after recording a failure, so callers assert on the pointer before using it.
inline std::unique_ptr<Plugin> newPlugin()
{
    std::string error;
    auto plugin = Plugin::create(module(), &error);
    if (!plugin)
        ADD_FAILURE() << "cannot create the instance: " << error;
    return plugin;
}

inline std::unique_ptr<Plugin> started(uint32_t maxBlock = 1024, double rate = 48000.0)
{
    auto plugin = newPlugin();
    // A refused activation records a failure but still returns the instance, so a non-null result
    // does not prove it is active.
    if (plugin && !plugin->activate(rate, 1, maxBlock))
        ADD_FAILURE() << "activation refused";
    return plugin;
}

inline const desktop::Effect& oracle()
{
    static std::unique_ptr<desktop::Effect> effect = desktop::createEffect();
    return *effect;
}

// The pointer arrays refer to this object's own vectors, so a copy would still point at the
// original's samples.
struct Stereo {
    explicit Stereo(uint32_t frames, float value = 0.0f)
        : in(2, std::vector<float>(frames, value)), out(2, std::vector<float>(frames, -7.0f))
    {
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[static_cast<size_t>(c)].data();
            outPtr[c] = out[static_cast<size_t>(c)].data();
        }
    }
    std::vector<std::vector<float>> in, out;
    const float* inPtr[2]{};
    float* outPtr[2]{};
};

}  // namespace corvane::claptest
