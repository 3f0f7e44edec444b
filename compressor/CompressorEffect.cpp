/*
 * Joins the DSP kernel and the panel to the effect interface. Parameter changes and audio go
 * straight to kernel_; metering comes back through pollMeters, which merges peaks into the
 * caller's record but keeps loudness in loudness_. willDraw and panelWouldChange both put that
 * loudness into the record the panel sees, so the "would it differ" test and the drawing work from
 * the same values. createEffect does the set-up in order: parameter tables, presets, current
 * preset, kernel, loudness.
 */
#include "compressor/CompressorEffect.h"

#include "effect/Basics.h"
#include "effect/ParamTable.h"
#include "compressor/PanelEntry.h"

#include <cmath>
#include <cstdio>

namespace corvane::desktop {

using namespace corvane::compressor;

namespace {

const char* groupFor(uint32_t address)
{
    // Grouping goes by address alone: 19 gets no group name, 20 and above get "Detector".
    return address >= 20 ? "Detector" : "";
}

std::vector<PresetSpec> factoryPresets()
{
    // Values are plain units, keyed by parameter id. Mix is in percent and may exceed 100: Pump's
    // 130 becomes full wet, no dry and a boost of 1.3 in the control law, while Drums' 75 gives
    // 0.75 wet and 0.25 dry. Default must stay first, because createEffect selects it by index.
    return {
        {"Default", {}},
        {"Vocal",
         {{kThresholdId, -18}, {kRatioId, 3}, {kAttackId, 5}, {kReleaseId, 80}, {kKneeId, 9},
          {kStyleId, kStyleVocal}, {kAutoGainId, 1}, {kDetectorHighPassId, 1},
          {kDetectorHighPassFreqId, 120}}},
        {"Drums",
         {{kThresholdId, -20}, {kRatioId, 4}, {kAttackId, 15}, {kReleaseId, 60}, {kKneeId, 3},
          {kStyleId, kStylePunch}, {kAutoGainId, 1}, {kMixId, 75}}},
        {"Bass",
         {{kThresholdId, -20}, {kRatioId, 4}, {kAttackId, 20}, {kReleaseId, 120}, {kKneeId, 6},
          {kStyleId, kStyleOpto}, {kAutoGainId, 1}}},
        {"Bus Glue",
         {{kThresholdId, -12}, {kRatioId, 2}, {kAttackId, 30}, {kReleaseId, 200}, {kKneeId, 6},
          {kStyleId, kStyleBus}, {kRangeId, 6}, {kMakeupId, 1.5f}, {kDetectorHighPassId, 1},
          {kDetectorHighPassFreqId, 60}}},
        {"Mastering",
         {{kThresholdId, -10}, {kRatioId, 1.5f}, {kAttackId, 20}, {kReleaseId, 250}, {kKneeId, 12},
          {kStyleId, kStyleMastering}, {kRangeId, 4}, {kAutoGainId, 1}, {kStereoLinkId, 80}}},
        {"Pump",
         {{kThresholdId, -24}, {kRatioId, 8}, {kAttackId, 2}, {kReleaseId, 150}, {kKneeId, 0},
          {kStyleId, kStylePump}, {kMakeupId, 6}, {kMixId, 130}}},
        {"Wide Mix",
         {{kThresholdId, -20}, {kRatioId, 3}, {kAttackId, 10}, {kReleaseId, 120}, {kKneeId, 6},
          {kDetectionId, 3}, {kAutoGainId, 1}}},
        {"Limiting",
         {{kThresholdId, -6}, {kRatioId, 20}, {kAttackId, 0.5f}, {kReleaseId, 50}, {kKneeId, 0},
          {kStyleId, kStylePunch}, {kLookaheadId, 5}, {kMakeupId, 3}}},
    };
}

}  // namespace

CompressorEffect::CompressorEffect() = default;
CompressorEffect::~CompressorEffect() = default;

std::string CompressorEffect::valueString(const ParamSpec& spec, float plain) const
{
    // View options and list parameters take the base class's text, so the switch below sees only
    // numeric and boolean ones.
    if (spec.viewOnly || !spec.list.empty())
        return Effect::valueString(spec, plain);
    const double v = plain;
    switch (spec.id) {
    case kRatioId:
        // The escaped bytes are the infinity sign in UTF-8, shown once the ratio reaches the
        // table's infinity value.
        return plain >= ZRCompressorRatioInfinity() ? "\xE2\x88\x9E" : formatOne("%.1f", v);
    case kAttackId:
        // Short attacks get more decimals: 0.5 reads "0.500", 5 reads "5.00" and 15 reads "15.0".
        if (plain < 1.0f)
            return formatOne("%.3f", v);
        return formatOne(plain < 10.0f ? "%.2f" : "%.1f", v);
    case kReleaseId:
    case kHoldId:
        return formatOne(plain < 100.0f ? "%.1f" : "%.0f", v);
    case kMixId:
    case kStereoLinkId:
        return formatOne("%.0f", v);
    case kLookaheadId:
        return formatOne("%.1f", v);
    case kDryGainId:
        // The same 0.01 dB margin as in the control law, so the text says "Off" exactly when the
        // dry gain target is zero.
        return plain <= ZRCompressorDryOffDb() + 0.01f ? "Off" : formatOne("%.1f", v);
    case kDetectorHighPassFreqId:
    case kDetectorLowPassFreqId:
        // 120 reads "120" and 1500 reads "1.50k".
        return plain < 1000.0f ? formatOne("%.0f", v) : formatOne("%.2fk", v / 1000.0);
    default:
        // Booleans switch at 0.5, the threshold the control law uses too.
        if (spec.unit == ZRUnitBoolean)
            return plain >= 0.5f ? "On" : "Off";
        return formatOne("%.1f", v);
    }
}

void CompressorEffect::initialiseLoudness()
{
    // The fields are filled by position, so this list must follow the order in ZRPanelLoudness.
    // Afterwards pollMeters updates only momentary and shortTerm; the rest keep these values.
    loudness_ = ZRPanelLoudness{1, -200.0f, -200.0f, -200.0f, 0.0f, -200.0f, -200.0f, 0};
}

void CompressorEffect::prepare(double sampleRate, int channels, int maxBlock)
{
    kernel_.prepare(sampleRate, channels, maxBlock);
}

void CompressorEffect::reset()
{
    kernel_.reset();
}

void CompressorEffect::setBypass(bool bypass)
{
    kernel_.setBypass(bypass);
}

bool CompressorEffect::bypass() const
{
    return kernel_.bypass();
}

int CompressorEffect::latencySamples() const
{
    return kernel_.latencySamples();
}

double CompressorEffect::sampleRate() const
{
    return kernel_.sampleRate();
}

void CompressorEffect::process(const float* const* in, float* const* out, int channels, int frames)
{
    // Asked on every call, so the choice of kernel path may differ from one block to the next.
    if (callerFlushes())
        kernel_.processFlushed(in, out, channels, frames);
    else
        kernel_.process(in, out, channels, frames);
}

void* CompressorEffect::createPanel()
{
    return ZRCompressorPanelCreate();
}

void CompressorEffect::destroyPanel(void* panel)
{
    ZRCompressorPanelDestroy(panel);
}

int CompressorEffect::drawPanel(void* panel, NVGcontext* vg, float width, float height, const ZRPanelInput* input,
                                const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter)
{
    return ZRCompressorPanelDraw(panel, vg, width, height, input, callbacks, meter);
}

bool CompressorEffect::pollMeters(ZRPanelMeter& meter)
{
    const MeterSnapshot s = kernel_.readMeters();
    // With no blocks in the snapshot, neither the caller's record nor loudness_ is touched, and
    // false tells the caller so.
    if (s.blocks == 0)
        return false;
    loudness_.momentary = s.momentary;
    loudness_.shortTerm = s.shortTerm;

    const float peaks[4] = {s.inPeak[0], s.inPeak[1], s.outPeak[0], s.outPeak[1]};
    const float msPeaks[4] = {s.inMidPeak, s.inSidePeak, s.outMidPeak, s.outSidePeak};
    // valid == 0 marks a fresh record: the first snapshot overwrites it, so old peaks cannot leak
    // in. Later snapshots merge, so several polls between two frames lose no peak: 0.5 followed by
    // 0.3 stays 0.5.
    if (meter.valid == 0) {
        meter.loudness = ZRPanelLoudness{};
        meter.valid = 1;
        for (int i = 0; i < 4; ++i) {
            meter.peak[i] = peaks[i];
            meter.midSidePeak[i] = msPeaks[i];
        }
        meter.gainReductionDb = s.minGainDb;
    } else {
        for (int i = 0; i < 4; ++i) {
            meter.peak[i] = std::max(meter.peak[i], peaks[i]);
            meter.midSidePeak[i] = std::max(meter.midSidePeak[i], msPeaks[i]);
        }
        // Gain is in dB at or below 0, so the minimum is the deepest reduction: -3 then -6 gives
        // -6.
        meter.gainReductionDb = std::min(meter.gainReductionDb, s.minGainDb);
    }
    // RMS values are replaced, not held: the newest snapshot wins.
    const float rms[4] = {s.inRms[0], s.inRms[1], s.outRms[0], s.outRms[1]};
    const float msRms[4] = {s.inMidRms, s.inSideRms, s.outMidRms, s.outSideRms};
    for (int i = 0; i < 4; ++i) {
        meter.rms[i] = rms[i];
        meter.midSideRms[i] = msRms[i];
    }
    meter.midSideValid = 1;
    return true;
}

void CompressorEffect::willDraw(ZRPanelCallbacks&, ZRPanelMeter& meter)
{
    meter.loudness = loudness_;
}

bool CompressorEffect::panelWouldChange(void* panel, const ZRPanelCallbacks& callbacks, const ZRPanelMeter& meter)
{
    // The caller's record is const, so the loudness goes into a copy. A null panel answers true.
    ZRPanelMeter drawn = meter;
    drawn.loudness = loudness_;  // as willDraw fills it
    return ZRCompressorPanelWouldChange(panel, &callbacks, &drawn) != 0;
}

bool CompressorEffect::keepDrawing(bool panelBusy, double, bool) const
{
    return panelBusy;
}

void CompressorEffect::dspSet(uint32_t id, float plain)
{
    kernel_.setParameter(id, plain);
}

void CompressorEffect::dspRamp(uint32_t id, float plain, uint32_t samples)
{
    kernel_.rampParameter(id, plain, samples);
}

bool CompressorEffect::affectsLatency(uint32_t id) const
{
    // Lookahead is set in milliseconds and turned into whole samples by the control law: 5 ms at
    // 48 kHz is 240.
    return id == kLookaheadId;
}

std::unique_ptr<Effect> createEffect()
{
    auto effect = std::make_unique<CompressorEffect>();
    effect->addTable<ZRCompressorParamInfo>(ZRCompressorParamCountGet(), ZRCompressorParamInfoAt,
                                           groupFor);
    effect->addViewOptions();
    // factoryPresets returns a new vector that lives for the whole loop, so its entries can be
    // moved from.
    for (PresetSpec& preset : factoryPresets())
        effect->addPreset(std::move(preset));
    // Index and name must both match the first entry of factoryPresets.
    effect->setCurrentPreset({0, "Default"});
    effect->prepare(44100.0, 2, 4096);
    effect->initialiseLoudness();
    return effect;
}

}  // namespace corvane::desktop
