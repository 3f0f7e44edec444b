// The compressor: the parameter table, the kernel and the meters bound into the effect
// interface, with the nine factory presets and the compressor's value texts.
#pragma once

#include "dsp/Kernel.h"
#include "effect/Effect.h"

#include <memory>

namespace corvane::desktop {

class CompressorEffect final : public Effect {
public:
    CompressorEffect();
    ~CompressorEffect() override;

    std::string valueString(const ParamSpec& spec, float plain) const override;
    int viewKind() const override { return 0; }
    void prepare(double sampleRate, int channels, int maxBlock) override;
    void reset() override;
    void setBypass(bool bypass) override;
    bool bypass() const override;
    int latencySamples() const override;
    double sampleRate() const override;
    void process(const float* const* in, float* const* out, int channels, int frames) override;
    const char* presetFolder() const override { return "Compressor"; }
    void* createPanel() override;
    void destroyPanel(void* panel) override;
    bool pollMeters(ZRPanelMeter& meter) override;
    void willDraw(ZRPanelCallbacks& callbacks, ZRPanelMeter& meter) override;
    bool panelWouldChange(void* panel, const ZRPanelCallbacks& callbacks, const ZRPanelMeter& meter) override;
    // The panel's own answer is exact (it asks for frames while anything still moves), so
    // no frames are added for recent audio.
    bool keepDrawing(bool panelBusy, double secondsSinceAudio, bool pointerDown) const override;
    int drawPanel(void* panel, NVGcontext* vg, float width, float height, const ZRPanelInput* input,
                  const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter) override;
    void dspSet(uint32_t id, float plain) override;
    void dspRamp(uint32_t id, float plain, uint32_t samples) override;
    bool affectsLatency(uint32_t id) const override;

    compressor::Kernel& kernel() { return kernel_; }
    const ZRPanelLoudness& loudness() const { return loudness_; }
    // Valid from construction on, with no values yet.
    void initialiseLoudness();

private:
    compressor::Kernel kernel_;
    ZRPanelLoudness loudness_{};  // editor thread only
};

// Builds a complete compressor: table, view options, factory presets, preset 0 current,
// kernel prepared at 44.1 kHz so latency and processing are defined before the host acts.
std::unique_ptr<Effect> createEffect();

}  // namespace corvane::desktop
