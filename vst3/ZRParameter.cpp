#include "vst3/ZRParameter.h"

#include "vst3/Utf16.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr size_t kTypedTextBytes = 512;

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// For a decimal text out of double range: whether its magnitude is above 1 (overflow) or
// below (underflow), from its digits and exponent.
bool decimalOverflows(std::string_view text)
{
    size_t i = 0;
    long magnitude = 0;  // roughly log10 of the value
    bool seenDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0' || seenDigit) {
            seenDigit = true;
            ++magnitude;
        }
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (seenDigit)
                continue;
            if (text[i] != '0')
                seenDigit = true;
            else
                --magnitude;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        long exponent = 0;
        int sign = 1;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            sign = text[i++] == '-' ? -1 : 1;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
        magnitude += sign * exponent;
    }
    return magnitude > 0;
}

// Finite doubles beyond float range become infinities rather than an undefined conversion.
float narrowToFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace

bool parseLeadingNumber(std::string_view text, double& out)
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    if (rest.empty() || rest[0] == '-' || rest[0] == '+')
        return false;
    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    double value = 0.0;
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        const auto r = std::from_chars(first + 2, last, value, std::chars_format::hex);
        if (r.ec == std::errc::result_out_of_range)
            value = std::numeric_limits<double>::infinity();
        else if (r.ec != std::errc())
            value = 0.0;  // "0x" without hex digits reads as the 0 before the x
    } else {
        const auto r = std::from_chars(first, last, value, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range)
            value = decimalOverflows(rest) ? std::numeric_limits<double>::infinity() : 0.0;
        else if (r.ec != std::errc())
            return false;
    }
    out = negative ? -value : value;
    return true;
}

ZRParameter::ZRParameter(const desktop::ParamSpec& spec, const desktop::Effect& effect,
                         UnitID unitId)
    : spec_(spec), effect_(effect)
{
    utf8ToUtf16(spec.name, info.title, 128);
    utf8ToUtf16(spec.name, info.shortTitle, 128);
    utf8ToUtf16(desktop::Effect::unitLabel(spec.unit), info.units, 128);
    info.id = spec.id;
    if (!spec.list.empty())
        info.stepCount = static_cast<int32>(spec.list.size()) - 1;
    else
        info.stepCount = spec.unit == 2 ? 1 : 0;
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
    if (!utf16ToUtf8(string, buffer, sizeof buffer))
        buffer[0] = 0;
    std::string_view text(buffer);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);

    for (size_t i = 0; i < spec_.list.size(); ++i) {
        if (equalsIgnoringAsciiCase(text, spec_.list[i])) {
            normalized = spec_.toNormalized(spec_.minValue + static_cast<float>(i));
            return true;
        }
    }
    if (equalsIgnoringAsciiCase(text, "on")) {
        normalized = 1.0;
        return true;
    }
    if (equalsIgnoringAsciiCase(text, "off")) {
        normalized = 0.0;
        return true;
    }
    double number;
    if (!parseLeadingNumber(text, number))
        return false;
    normalized = spec_.toNormalized(narrowToFloat(number));
    return true;
}

ParamValue ZRParameter::toPlain(ParamValue normalized) const
{
    return static_cast<ParamValue>(spec_.toPlain(normalized));
}

ParamValue ZRParameter::toNormalized(ParamValue plain) const
{
    return spec_.toNormalized(narrowToFloat(plain));
}

}  // namespace corvane::vst3
