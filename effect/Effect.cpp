/*
 * Converts parameter values between plain and normalised form, keeps the parameter list with its
 * current values, and supplies default behaviour for the optional virtuals. Registration appends a
 * spec to params_, records its position in indexById_ and seeds values_; later lookups go from id
 * to index to spec. setValue limits a value to its spec's range, stores it, then hands it to the
 * engine unless it is a display preference. Values are atomics and the current preset has a lock,
 * but params_ and presets_ have neither, so registration must be finished before another thread
 * reads them.
 */
#include "effect/Effect.h"

#include "effect/Basics.h"
#include "effect/ParamTable.h"
#include "effect/ViewOptions.h"

#include <cmath>
#include <cstdio>

namespace corvane::desktop {

namespace {

// Halves away from zero, as lround does, in single precision.
float roundHalfAway(float v)
{
    return std::round(v);
}

// A NaN fails both comparisons and comes back unchanged, so callers replace it first.
float clampTo(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

}  // namespace

// --- ParamSpec ------------------------------------------------------------------------------

double ParamSpec::toNormalized(float plain) const
{
    // NaN would otherwise reach the host as a normalised value; it means "the default".
    const float c = clampTo(std::isnan(plain) ? defaultValue : plain, minValue, maxValue);
    // An empty range would make the logarithmic and linear branches below divide zero by zero.
    if (!(minValue < maxValue))
        return 0.0;
    float n;
    if (list.size() >= 2) {
        // Spreads the indexes evenly over 0 to 1: with four texts and minValue 0, plain 2 gives
        // 2/3. A list of one text skips this branch, whose divisor would be zero.
        n = roundHalfAway(c - minValue) / static_cast<float>(list.size() - 1);
    } else if (list.empty() && unit == ZRUnitBoolean) {
        n = roundHalfAway(c - minValue);
    } else if (minValue > 0.0f && logScale) {
        n = std::log(c / minValue) / std::log(maxValue / minValue);
    } else {
        n = (c - minValue) / (maxValue - minValue);
    }
    return static_cast<double>(n);
}

float ParamSpec::toPlain(double normalized) const
{
    double n = normalized;
    if (!(n >= 0.0))  // NaN lands at 0 too
        n = 0.0;
    if (n > 1.0)
        n = 1.0;
    const size_t k = list.size();
    double v;
    if (k >= 2) {
        // Cuts 0 to 1 into k equal slots, which undoes toNormalized: with four texts, 2/3 gives
        // floor(2.67) = 2. At n = 1 the floor is 4, so the min holds it to the last index, 3.
        const double slot = std::min(std::floor(static_cast<double>(k) * n), static_cast<double>(k - 1));
        v = static_cast<double>(minValue) + slot;
    } else if (k == 0 && unit == ZRUnitBoolean) {
        v = static_cast<double>(minValue) + std::min(std::floor(2.0 * n), 1.0);
    } else if (logScale && minValue > 0.0f) {
        // Equal steps of n multiply the value by equal ratios: from 20 to 20000, n = 0.5 gives 20
        // * sqrt(1000), about 632. The ratio needs a minimum above zero, hence the test.
        v = static_cast<double>(minValue) *
            std::pow(static_cast<double>(maxValue) / static_cast<double>(minValue), n);
    } else {
        v = static_cast<double>(minValue) +
            (static_cast<double>(maxValue) - static_cast<double>(minValue)) * n;
    }
    // Rounding in pow or in the cast to float can land just outside the range.
    return clampTo(static_cast<float>(v), minValue, maxValue);
}

// --- Effect ---------------------------------------------------------------------------------

Effect::Effect()
{
    // -1 marks an id without a spec, since 0 is a real index; param() turns it into null.
    indexById_.fill(-1);
    for (auto& v : values_)
        v.store(0.0f, std::memory_order_relaxed);
}

Effect::~Effect() = default;

// The pointer aims into params_, so a later addParam may invalidate it when the vector grows.
const ParamSpec* Effect::param(uint32_t id) const
{
    if (id >= kIdCount)
        return nullptr;
    const int32_t index = indexById_[id];
    return index < 0 ? nullptr : &params_[static_cast<size_t>(index)];
}

void Effect::addParam(ParamSpec spec)
{
    if (spec.id >= kIdCount)
        return;
    // Taken before the push_back, when the size equals the position the new spec will get.
    // Registering an id again points lookups at the newer spec.
    indexById_[spec.id] = static_cast<int32_t>(params_.size());
    values_[spec.id].store(spec.defaultValue, std::memory_order_relaxed);
    params_.push_back(std::move(spec));
}

// Calls the pure virtual viewKind(), so it must not run from Effect's own constructor. Unlike
// addTable, it sends no defaults to dspSet.
void Effect::addViewOptions()
{
    int count = 0;
    const ZRViewOptionRow* rows = ZRViewOptions(viewKind(), &count);
    for (int i = 0; rows && i < count; ++i) {
        const ZRViewOptionRow& row = rows[i];
        ParamSpec spec;
        spec.id = row.id;
        spec.dawIdentifier = row.dawIdentifier ? row.dawIdentifier : "";
        spec.name = row.name ? row.name : "";
        spec.group = "View";
        if (row.optionCount < 1) {
            spec.unit = 2;
            spec.minValue = 0.0f;
            spec.maxValue = 1.0f;
        } else {
            spec.unit = 1;
            spec.minValue = 0.0f;
            // Plain values are option indexes, so three options give the range 0 to 2.
            spec.maxValue = static_cast<float>(row.optionCount - 1);
            for (int o = 0; o < row.optionCount && o < 4; ++o)
                spec.list.emplace_back(row.options[o] ? row.options[o] : "");
        }
        spec.defaultValue = row.defaultValue;
        spec.logScale = false;
        spec.saved = true;
        spec.viewOnly = true;
        spec.inMenu = true;
        addParam(std::move(spec));
    }
}

float Effect::value(uint32_t id) const
{
    if (id >= kIdCount)
        return 0.0f;
    // Relaxed order gives a whole value but promises nothing about the order in which changes to
    // different ids are seen.
    return values_[id].load(std::memory_order_relaxed);
}

bool Effect::setValue(uint32_t id, float plain)
{
    const ParamSpec* spec = param(id);
    if (!spec)
        return false;
    // A NaN must not be stored where the editor and the state code read it.
    float v = std::isnan(plain) ? spec->defaultValue : plain;
    if (v < spec->minValue)
        v = spec->minValue;
    if (v > spec->maxValue)
        v = spec->maxValue;
    values_[id].store(v, std::memory_order_relaxed);
    // Display preferences end here: stored for the view, never sent to the engine and never a
    // reason to ask about latency.
    if (spec->viewOnly)
        return false;
    dspSet(id, v);
    return affectsLatency(id);
}

// Lists each group once, in order of first appearance, with groups of view-only parameters after
// the rest. Specs in groups A, View, B, A give A, B, View.
std::vector<std::string> Effect::groups() const
{
    std::vector<std::string> out;
    auto collect = [&](bool viewOnly) {
        for (const ParamSpec& spec : params_) {
            if (spec.viewOnly != viewOnly || spec.group.empty())
                continue;
            bool seen = false;
            for (const std::string& g : out)
                seen = seen || g == spec.group;
            if (!seen)
                out.push_back(spec.group);
        }
    };
    collect(false);
    collect(true);
    return out;
}

// Returns a copy made under the lock, so the caller's name stays intact when another thread sets a
// new preset.
PresetInfo Effect::currentPreset() const
{
    std::lock_guard<std::mutex> lock(presetLock_);
    return currentPreset_;
}

void Effect::setCurrentPreset(PresetInfo preset)
{
    std::lock_guard<std::mutex> lock(presetLock_);
    currentPreset_ = std::move(preset);
}

const char* Effect::unitLabel(int32_t unit)
{
    switch (unit) {
    case 3: return "%";
    case 4: return "s";
    case 8: return "Hz";
    case 13: return "dB";
    case 24: return "ms";
    default: return "";
    }
}

// Empty pieces are kept because a text's position is its value: "A,,B" gives three entries. Null
// or empty text gives no entries at all.
std::vector<std::string> Effect::splitList(const char* text)
{
    std::vector<std::string> out;
    if (!text || !*text)
        return out;
    std::string piece;
    for (const char* p = text; *p; ++p) {
        if (*p == ',') {
            out.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(*p);
        }
    }
    out.push_back(piece);
    return out;
}

// --- virtual defaults -----------------------------------------------------------------------

std::string Effect::valueString(const ParamSpec& spec, float plain) const
{
    if (!spec.list.empty()) {
        // Rounds to the nearest entry, then limits the index so the subscript stays in range: with
        // minValue 1, plain 2.6 gives index 2, the third text.
        long index = std::lround(plain - spec.minValue);
        const long last = static_cast<long>(spec.list.size()) - 1;
        if (index < 0)
            index = 0;
        if (index > last)
            index = last;
        return spec.list[static_cast<size_t>(index)];
    }
    if (spec.unit == ZRUnitBoolean)
        return plain >= 0.5f ? "On" : "Off";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(plain));
    return text;
}

// Builds a complete set, not just what the preset names: other parameters get their defaults, so
// nothing lingers from the previous sound. Display preferences and reset actions are left out, and
// an index out of range gives an empty list.
ValueList Effect::presetValues(int index) const
{
    ValueList out;
    if (index < 0 || static_cast<size_t>(index) >= presets_.size())
        return out;
    const PresetSpec& preset = presets_[static_cast<size_t>(index)];
    for (const ParamSpec& spec : params_) {
        if (spec.viewOnly || endsWith(spec.dawIdentifier, "Reset"))
            continue;
        float v = spec.defaultValue;
        // Runs to the end without a break, so the last entry for a repeated id wins.
        for (const auto& [id, value] : preset.values) {
            if (id == spec.id)
                v = value;
        }
        out.emplace_back(spec.id, v);
    }
    return out;
}

// Defaults for optional features: they do nothing or answer no, and leave output arguments
// untouched, so an effect overrides just those it supports.
void Effect::hostTiming(bool, double, double, bool) {}
void Effect::setReceivesMIDI(bool) {}
bool Effect::wantsMIDI() const { return false; }
void Effect::midi(uint8_t, uint8_t, uint8_t, double) {}
void Effect::willDraw(ZRPanelCallbacks&, ZRPanelMeter&) {}
bool Effect::panelValue(uint32_t, float&) const { return false; }
bool Effect::panelAction(uint32_t, int, ValueList&) { return false; }
void Effect::writeExtraState(state::Dictionary&) const {}
void Effect::readExtraState(const state::Dictionary&, bool) {}
void Effect::takeEdits(ValueList&) {}
bool Effect::contextMenu(float, float, std::vector<MenuItem>&) { return false; }
bool Effect::usesTap() const { return false; }
size_t Effect::copyTap(int, float*, float*, size_t) { return 0; }
InputRules Effect::inputRules() const { return InputRules{}; }

bool Effect::keepDrawing(bool panelBusy, double secondsSinceAudio, bool) const
{
    // Drawing goes on for half a second after audio stops, even if the panel is idle.
    return panelBusy || secondsSinceAudio < 0.5;
}

bool Effect::affectsLatency(uint32_t) const { return false; }
// True means no frame is skipped unless an effect overrides this with a real comparison.
bool Effect::panelWouldChange(void*, const ZRPanelCallbacks&, const ZRPanelMeter&) { return true; }

}  // namespace corvane::desktop
