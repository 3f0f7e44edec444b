/*
 * Adapts the effect to LV2: connect stores the host's port pointers, and run reads them, passes
 * changed controls to the effect, updates the transport and then processes audio. The port values
 * last applied are remembered, so a port that has not moved does not overwrite a value restored
 * from state. The effect is prepared once, in create, for two channels and kMaxBlock frames, and
 * run cuts longer blocks to fit. save and restore carry the parameters, the bypass and any extra
 * state as one binary chunk.
 */
#include "lv2/Plugin.h"

#include "compressor/CompressorEffect.h"
#include "dsp/FlushDenormals.h"
#include "state/Dictionary.h"
#include "state/State.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvane::lv2 {

namespace {

// The kernel's time constants and lookahead need a real rate; past this the delay line's
// memory is no longer reasonable.
constexpr double kMaxSampleRate = 1536000.0;

// Comparing bits lets a NaN equal itself, so a port resting on NaN is applied once and not in
// every block.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    // LV2 ends the feature array with a null pointer; a null array simply finds nothing.
    for (; features && *features; ++features)
        if ((*features)->URI && std::strcmp((*features)->URI, uri) == 0)
            return (*features)->data;
    return nullptr;
}

Plugin* Plugin::create(double sampleRate, const LV2_Feature* const* features) noexcept
{
    // The negated compares also refuse a NaN rate, which would slip through plain "<= 0" and ">
    // max" tests.
    if (!(sampleRate > 0.0) || !(sampleRate <= kMaxSampleRate))
        return nullptr;
    // The caller is a C host, so exceptions stop here and become the null that signals failure.
    try {
        auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
        auto* plugin = new Plugin(desktop::createEffect(), map, sampleRate);
        plugin->effect_->prepare(sampleRate, 2, kMaxBlock);
        plugin->effect_->reset();
        return plugin;
    } catch (...) {
        return nullptr;
    }
}

// Members are initialized in declaration order, so effect_ must be declared before controls_, and
// controls_ before the members sized from it.
Plugin::Plugin(std::unique_ptr<desktop::Effect> effect, const LV2_URID_Map* map, double sampleRate)
    : effect_(std::move(effect)), controls_(controlParams(*effect_)),
      layout_{static_cast<uint32_t>(controls_.size())}, controlPorts_(controls_.size(), nullptr),
      taken_(controls_.size()), timeline_(map, sampleRate)
{
    transport_.setRate(sampleRate);
    effect_->setCallerFlushes(true);  // run holds the modes around every effect call
    // Starting from the effect's own values means the first run applies just the ports that differ
    // from them.
    for (size_t i = 0; i < controls_.size(); ++i)
        taken_[i] = effect_->value(controls_[i]->id);
    // save and restore need both of these ids and report a missing feature when either is 0.
    if (map && map->map) {
        stateKey_ = map->map(map->handle, kStateUri);
        chunkType_ = map->map(map->handle, LV2_ATOM__Chunk);
    }
}

// Stores pointers without reading them, since the host may reconnect ports between runs. Port
// numbers outside the layout are ignored.
void Plugin::connect(uint32_t port, void* data)
{
    if (port == kInLeft || port == kInRight)
        in_[port - kInLeft] = static_cast<const float*>(data);
    else if (port == kOutLeft || port == kOutRight)
        out_[port - kOutLeft] = static_cast<float*>(data);
    else if (port >= kFirstControl && port < kFirstControl + layout_.controls)
        controlPorts_[port - kFirstControl] = static_cast<const float*>(data);
    else if (port == layout_.enabled())
        enabled_ = static_cast<const float*>(data);
    else if (port == layout_.latency())
        latency_ = static_cast<float*>(data);
    else if (port == layout_.transport())
        transportIn_ = static_cast<const LV2_Atom_Sequence*>(data);
}

void Plugin::activate()
{
    effect_->reset();
    transport_.restart();  // the first block stores the transport whatever it holds
}

void Plugin::readPorts()
{
    for (size_t i = 0; i < controls_.size(); ++i) {
        const float* port = controlPorts_[i];
        if (!port || sameBits(*port, taken_[i]))
            continue;
        const float v = *port;
        // The raw value is kept, not the rounded one, so a list port resting at 2.4 compares equal
        // next time.
        taken_[i] = v;
        const desktop::ParamSpec& spec = *controls_[i];
        // setValue reads a NaN as the default and clamps; list entries are whole steps.
        float plain = v;
        // Clamping comes before rounding, so with a range of 0 to 7 a port at 2.6 selects entry 3
        // and one at 99 selects entry 7.
        if (!spec.list.empty() && !std::isnan(v))
            plain = spec.minValue + std::nearbyint(std::clamp(v, spec.minValue, spec.maxValue) - spec.minValue);
        effect_->setValue(spec.id, plain);
    }
    if (enabled_ && !sameBits(*enabled_, takenEnabled_)) {
        takenEnabled_ = *enabled_;
        // The bypass parameter's law: on at 0.5 and above; NaN is the default, enabled.
        const bool enabled = std::isnan(takenEnabled_) || takenEnabled_ >= 0.5f;
        // The port says enabled while the effect takes bypass, hence the inversion.
        effect_->setBypass(!enabled);
    }
}

void Plugin::run(uint32_t frames)
{
    // Ports and transport are handled even for a run of 0 frames, which LV2 hosts may use to
    // update controls without audio.
    readPorts();
    timeline_.read(transportIn_);
    // Publishing comes before the two advance calls because the position belongs to the first
    // frame of this block.
    if (timeline_.known())
        transport_.publish(effect_->beatSlots()[0], timeline_.atBlockStart());
    timeline_.advance(frames);
    transport_.advance(frames);
    if (frames > 0 && out_[0] && out_[1]) {
        // With an input unconnected the outputs are silenced, so the host does not hear stale
        // buffer contents.
        if (!in_[0] || !in_[1]) {
            std::fill_n(out_[0], frames, 0.0f);
            std::fill_n(out_[1], frames, 0.0f);
        } else {
            const dsp::ScopedFlushDenormals flushDenormals;
            for (uint32_t p = 0; p < frames;) {
                // If kMaxBlock were 1024, a run of 2500 frames would be processed as 1024, 1024
                // and 452.
                const int n = static_cast<int>(std::min<uint32_t>(frames - p, kMaxBlock));
                const float* in[2] = {in_[0] + p, in_[1] + p};
                float* out[2] = {out_[0] + p, out_[1] + p};
                effect_->process(in, out, 2, n);
                p += static_cast<uint32_t>(n);
            }
        }
    }
    // Written last, so a latency changed by this run's parameters reaches the host in the same
    // run.
    if (latency_)
        *latency_ = static_cast<float>(effect_->latencySamples());
}

LV2_State_Status Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (!store || !stateKey_ || !chunkType_)
        return LV2_STATE_ERR_NO_FEATURE;
    try {
        const std::vector<uint8_t> bytes = desktop::state::encode(*effect_, effect_->bypass());
        // The flags tell the host that the chunk may be copied as plain bytes and moved to another
        // machine.
        return store(handle, stateKey_, bytes.data(), bytes.size(), chunkType_,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (!retrieve || !stateKey_ || !chunkType_)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(handle, stateKey_, &size, &type, &flags);
    if (!data)
        return LV2_STATE_ERR_NO_PROPERTY;
    // The type is checked before the bytes are decoded, as another type would have a different
    // layout.
    if (type != chunkType_)
        return LV2_STATE_ERR_BAD_TYPE;
    try {
        const auto dictionary = desktop::state::decode(static_cast<const uint8_t*>(data), size);
        // A chunk that does not decode returns here, before anything in the effect has been
        // changed.
        if (!dictionary)
            return LV2_STATE_ERR_UNKNOWN;
        const desktop::state::Saved saved = desktop::state::read(*effect_, dictionary.get());
        const bool bypass = desktop::state::bypassIn(dictionary.get());
        effect_->readExtraState(*dictionary, false);
        effect_->setBypass(bypass);
        desktop::state::apply(*effect_, saved);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    return LV2_STATE_SUCCESS;
}

}  // namespace corvane::lv2
