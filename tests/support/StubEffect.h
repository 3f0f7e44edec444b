// An effect with inert audio and panel operations, for tests that exercise the model, the
// state code or the binding without the compressor. Derive and override what a test needs.
#pragma once

#include "effect/Effect.h"

namespace corvane::testsupport {

class StubEffect : public corvane::desktop::Effect {
public:
    int viewKind() const override { return 0; }
    void prepare(double, int, int) override {}
    void reset() override {}
    void setBypass(bool) override {}
    bool bypass() const override { return false; }
    int latencySamples() const override { return 0; }
    double sampleRate() const override { return 48000.0; }
    void process(const float* const*, float* const*, int, int) override {}
    const char* presetFolder() const override { return "Test"; }
    void* createPanel() override { return nullptr; }
    void destroyPanel(void*) override {}
    bool pollMeters(ZRPanelMeter&) override { return false; }
    int drawPanel(void*, NVGcontext*, float, float, const ZRPanelInput*, const ZRPanelCallbacks*,
                  const ZRPanelMeter*) override
    {
        return 0;
    }
    void dspSet(uint32_t, float) override {}
    void dspRamp(uint32_t, float, uint32_t) override {}
};

}  // namespace corvane::testsupport
