/*
 * Describes one effect parameter to the host and converts between the host's 0 to 1 values, plain
 * values and text. The numeric work is left to the ParamSpec and the display text to the effect,
 * so host and editor share one scale.
 */
#include "vst3/ZRParameter.h"

#include "effect/ParamTable.h"
#include "effect/ValueText.h"
#include "vst3/Utf16.h"

#include <optional>

namespace corvane::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr size_t kTypedTextBytes = 512;

}  // namespace

ZRParameter::ZRParameter(const desktop::ParamSpec& spec, const desktop::Effect& effect,
                         UnitID unitId)
    : spec_(spec), effect_(effect)
{
    utf8ToUtf16(spec.name, info.title, 128);
    utf8ToUtf16(spec.name, info.shortTitle, 128);
    utf8ToUtf16(desktop::Effect::unitLabel(spec.unit), info.units, 128);
    info.id = spec.id;
    // The step count is one less than the number of choices: a list of 4 gives 3. A boolean has 1
    // step, and 0 marks a continuous parameter.
    if (!spec.list.empty())
        info.stepCount = static_cast<int32>(spec.list.size()) - 1;
    else
        info.stepCount = spec.unit == ZRUnitBoolean ? 1 : 0;
    info.defaultNormalizedValue = spec.toNormalized(spec.defaultValue);
    info.unitId = unitId;
    info.flags = ParameterInfo::kCanAutomate | (spec.list.empty() ? 0 : ParameterInfo::kIsList);
    valueNormalized = info.defaultNormalizedValue;
    precision = 2;
}

void ZRParameter::toString(ParamValue normalized, String128 string) const
{
    if (!string)
        return;
    const float plain = spec_.toPlain(normalized);
    const std::string text = effect_.valueString(spec_, plain);
    utf8ToUtf16(text, string, 128);
}

bool ZRParameter::fromString(const TChar* string, ParamValue& normalized) const
{
    char buffer[kTypedTextBytes];
    // Text that cannot be converted is parsed as empty. When parsing fails, normalized is left
    // untouched.
    if (!utf16ToUtf8(string, buffer, sizeof buffer))
        buffer[0] = 0;
    const std::optional<float> plain = desktop::parseValueText(spec_, buffer);
    if (!plain)
        return false;
    normalized = spec_.toNormalized(*plain);
    return true;
}

ParamValue ZRParameter::toPlain(ParamValue normalized) const
{
    return static_cast<ParamValue>(spec_.toPlain(normalized));
}

ParamValue ZRParameter::toNormalized(ParamValue plain) const
{
    return spec_.toNormalized(desktop::narrowToFloat(plain));
}

}  // namespace corvane::vst3
