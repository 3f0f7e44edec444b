// Typed value text, read as the plug-in reads what a user types into a host's value field:
// a list entry or On / Off (ASCII case ignored, spaces trimmed), else a number by strtod's
// grammar in any locale, trailing text (a unit) ignored; a leading minus sign (U+2212) and
// a decimal comma are read as C's "-" and ".". Shared by the VST 3 binding and
// the command-line tools, so a value means the same everywhere.
#pragma once

#include "effect/Effect.h"

#include <optional>
#include <string_view>

namespace corvane::desktop {

// The plain value the text names, not yet clamped to the parameter's range (a number may be
// NaN or infinite; the parameter's mapping clamps it). "On" names the top of the range,
// "Off" the bottom. A frequency may carry a kilo prefix ("8.00k", "8 kHz"), as its value text
// does. Nothing when the text names no value.
std::optional<float> parseValueText(const ParamSpec& spec, std::string_view text);

// strtod's grammar, independent of the process locale: leading white space, a sign, then a
// decimal or hexadecimal number, inf, infinity or nan; trailing text is ignored. False when
// no number starts the text. end, when given, receives the offset just past the number.
bool parseLeadingNumber(std::string_view text, double& out, size_t* end = nullptr);

// Finite doubles beyond float range become infinities rather than an undefined conversion.
float narrowToFloat(double value);

}  // namespace corvane::desktop
