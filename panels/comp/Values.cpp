/*
 * Maps parameter values to knob positions, plot coordinates and text, working from a Values
 * snapshot that readValues takes from the panel context. Ranges and scales come from the parameter
 * table, so the conversions in both directions share the same limits. Everything about the curve
 * goes through curveOf and makeupDb, which keeps the drawn curve, the knee handle and the makeup
 * text in agreement.
 */
#include "panels/comp/Values.h"

#include "effect/Basics.h"
#include "effect/GainLaw.h"
#include "effect/ParamTable.h"
#include "panels/PanelContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvane::app::panels::comp {

using namespace corvane::compressor;


namespace {

using desktop::clamp01;

struct Span {
    float min = 0;
    float max = 1;
};

// An address without a table entry gets 0 to 1, so its value is taken as a position already.
Span spanOf(unsigned address)
{
    const ZRCompressorParamInfo* info = ZRCompressorParamInfoForAddress(address);
    return info ? Span{info->minValue, info->maxValue} : Span{};
}

float linearPosition(unsigned address, float value)
{
    const Span s = spanOf(address);
    // An empty, reversed or NaN span gives position 0 rather than a division by zero.
    if (!(s.max - s.min > 0))
        return 0;
    return clamp01((value - s.min) / (s.max - s.min));
}

bool logarithmic(unsigned address)
{
    const ZRCompressorParamInfo* info = ZRCompressorParamInfoForAddress(address);
    return info && info->logScale != 0;
}

// The curve is rebuilt on each call and not cached, so a caller needing both gain and makeup
// should build it once and pass it on, as curvePoint does.
compressor::StaticCurve curveOf(const Values& v)
{
    return compressor::StaticCurve::forStyle(styleOf(v), v[kThresholdId], v[kRatioId], v[kKneeId], v[kRangeId]);
}

float makeupDb(const Values& v, const compressor::StaticCurve& curve)
{
    return v[kAutoGainId] >= 0.5f ? curve.autoMakeupDb() : v[kMakeupId];
}

}  // namespace

std::string formatNumber(const char* fmt, double value)
{
    // With "%.1f", -0.04 prints as "-0.0" and becomes "0.0". Requiring a '0' in the text leaves
    // "-inf" alone, and the sign is found only if the format starts with the number.
    const std::string text = desktop::formatOne(fmt, value);
    // A value that rounds to zero prints as zero, not as "-0.0": printed again as 0 it takes
    // the format's own sign ("0.0", "+0.0 dB").
    if (text[0] == '-' && std::strchr(text.c_str(), '0') && !std::strpbrk(text.c_str(), "123456789"))
        return desktop::formatOne(fmt, 0.0);
    return text;
}

float Body::plotWidth() const
{
    // A body narrower than the meter column leaves an empty plot, not a negative one.
    return std::max(0.0f, w - 72);
}

float Body::plotHeight() const
{
    return std::max(60.0f, visibleH - dockReserve);
}

Values readValues(const PanelContext& ctx)
{
    Values v;
    // The index is the parameter address, which the lookups by address below depend on.
    for (unsigned a = 0; a < Values::kCount; ++a)
        v.v[a] = ctx.value(a);
    return v;
}

float linearNorm(const Values& v, unsigned address)
{
    return linearPosition(address, v[address]);
}

float linearDenorm(float position, unsigned address)
{
    const Span s = spanOf(address);
    return s.min + (s.max - s.min) * clamp01(position);
}

float knobPosition(unsigned address, float value)
{
    if (!logarithmic(address))
        return linearPosition(address, value);
    const Span s = spanOf(address);
    // This is a natural logarithm, but the base cancels in the quotient: on a span of 1 to 100,
    // the value 10 sits at 0.5. The value is clamped before its logarithm is taken, so a zero or
    // negative one lands on the minimum.
    const float decades = std::log(s.max / s.min);
    if (!(decades > 0))
        return 0;
    return clamp01(std::log(std::clamp(value, s.min, s.max) / s.min) / decades);
}

float knobNorm(const Values& v, unsigned address)
{
    return knobPosition(address, v[address]);
}

float knobDenorm(float position, unsigned address)
{
    if (!logarithmic(address))
        return linearDenorm(position, address);
    const Span s = spanOf(address);
    // The inverse of knobPosition, min * (max / min)^position: halfway between 1 and 100 gives 10.
    return s.min * std::exp(std::log(s.max / s.min) * clamp01(position));
}

int styleOf(const Values& v)
{
    return compressor::styleIndex(v[kStyleId]);
}

float staticGainDb(const Values& v, float inputDb)
{
    return curveOf(v).gainDb(inputDb);
}

float effectiveMakeupDb(const Values& v)
{
    return makeupDb(v, curveOf(v));
}

void curvePoint(const Values& v, const Body& body, float inputDb, float& x, float& y)
{
    const compressor::StaticCurve curve = curveOf(v);
    // Gain and makeup come from the same curve object, so automatic makeup always matches the
    // curve being plotted.
    const float out = inputDb + curve.gainDb(inputDb) + makeupDb(v, curve);
    x = clamp01((inputDb + 60) / 60) * body.plotWidth();
    // Outputs above 0 dB stick to the top edge, outputs below -60 dB to the bottom.
    const float t = out < -60 ? 0.0f : (std::min(out, 0.0f) + 60) / 60;
    // Input -18 dB lands at 0.7 of the width; output -24 dB gives t = 0.6 and lies 0.4 of the
    // height below the top.
    y = (1 - clamp01(t)) * body.plotHeight();
}

ui::Rect kneeHandleRect(const Values& v, const Body& body)
{
    float px = 0;
    float py = 0;
    curvePoint(v, body, v[kThresholdId], px, py);
    // Right of the threshold point while it fits, else left of it, and never past an edge
    // (with room for its outline): a handle that is clipped away cannot be seen or grabbed.
    constexpr float inset = 1;
    const float w = body.plotWidth();
    const float h = body.plotHeight();
    float x = px + 4;
    if (x + kKneeHandleW > w - inset)
        x = px - 4 - kKneeHandleW;
    // The outer max is applied last, so in a plot too small for the handle the top left inset wins
    // and the handle runs over the far edge.
    x = std::max(inset, std::min(x, w - inset - kKneeHandleW));
    const float y = std::max(inset, std::min(py - kKneeHandleH / 2, h - inset - kKneeHandleH));
    return {x, y, kKneeHandleW, kKneeHandleH};
}

std::string formatValue(const Values& v, unsigned address)
{
    const double x = v[address];
    switch (address) {
    case kThresholdId:
    case kKneeId:
    case kRangeId:
        return formatNumber("%.1f dB", x);
    case kRatioId:
        // From 99.5 on the ratio would round to 100, so it is shown as infinity instead.
        if (x >= 99.5)
            return "\xE2\x88\x9E:1";
        return formatNumber(x < 10 ? "%.1f:1" : "%.0f:1", x);
    case kAttackId:
        return formatNumber(x < 0.1 ? "%.3f ms" : x < 10 ? "%.2f ms" : "%.0f ms", x);
    case kReleaseId:
    case kHoldId:
        return formatNumber("%.0f ms", x);
    case kMakeupId:
        // Shows the makeup in effect, which with auto gain on is the curve's own and not the
        // stored value.
        return formatNumber("%+.1f dB", effectiveMakeupDb(v));
    case kMixId:
        return formatNumber("%.0f%%", x);
    case kInputGainId:
    case kOutputGainId:
        return formatNumber("%+.1f dB", x);
    case kLookaheadId:
        return formatNumber("%.1f ms", x);
    case kDryGainId:
        // The limit is where one decimal would round to -60.0.
        return x <= -59.95 ? "OFF" : formatNumber("%+.1f dB", x);
    default:
        return formatNumber("%.1f", x);
    }
}

bool compressorPublished(uint32_t address)
{
    return ZRCompressorParamInfoForAddress(address) != nullptr;
}

float compressorDefault(uint32_t address)
{
    if (address < Values::kCount)
        return sourceDefaultValue(address);
    // Beyond the Values range, an address below 20 or without a table entry defaults to 0.
    const ZRCompressorParamInfo* info = address >= 20 ? ZRCompressorParamInfoForAddress(address) : nullptr;
    return info ? info->defaultValue : 0.0f;
}

}  // namespace corvane::app::panels::comp
