/*
 * Turns typed text into a parameter's plain value in stages: list entries are tried first, then
 * "on" and "off", and a number last. Before a number is parsed, its minus sign and decimal comma
 * are rewritten to the C form. It is then read as a double with std::from_chars, which ignores the
 * locale, scaled for a kilo prefix if the unit is hertz, and narrowed to float at the end. The
 * functions share no state, so the only order that matters is the one inside parseValueText.
 */
#include "effect/ValueText.h"

#include "effect/ParamTable.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace corvane::desktop {

namespace {

bool isCSpace(char c)
{
    // The set is spelled out because std::isspace depends on the C locale and is undefined for
    // negative char values, which UTF-8 bytes can be.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The length check keeps b[i] in range and makes this a match of the whole text, so "one" does
    // not match "on".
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
    // Counts integer digits from the first nonzero one, or takes one off for each zero between the
    // point and the first nonzero digit: "250" gives 3, "0.05" gives -1.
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
        // The cap keeps the exponent from overflowing long however many digits follow. "1e400"
        // ends at 1 + 400 = 401, an overflow; "1e-400" ends at 1 - 400 = -399, an underflow.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
        magnitude += sign * exponent;
    }
    return magnitude > 0;
}

// The number as C writes it: a leading minus sign (U+2212) as "-", and the decimal comma of
// many locales as a point, when the number has no point of its own.
std::string asWrittenInC(std::string_view text)
{
    constexpr std::string_view kMinusSign = "\xE2\x88\x92";
    const auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        out += text[i++];
    if (text.substr(i, kMinusSign.size()) == kMinusSign) {
        out += '-';
        i += kMinusSign.size();
    } else if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        out += text[i++];
    }
    const size_t digits = i;
    while (digit(i))
        out += text[i++];
    // A comma counts as decimal only between digits: "3,5 dB" becomes "3.5 dB", while ",5" stays
    // as it is and gives no number. In "1.234,5" the digit run stops at the point, so the comma is
    // left alone and the number reads as 1.234.
    if (i > digits && i < text.size() && text[i] == ',' && digit(i + 1)) {
        out += '.';
        ++i;
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace

bool parseLeadingNumber(std::string_view text, double& out, size_t* end)
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    // std::from_chars accepts a minus sign itself, so a second sign has to be refused here;
    // otherwise "--5" would read as 5.
    if (rest.empty() || rest[0] == '-' || rest[0] == '+')
        return false;
    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    double value = 0.0;
    const char* stop = first;
    // The hex format of std::from_chars takes no "0x" prefix, so parsing starts two characters in.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        const auto r = std::from_chars(first + 2, last, value, std::chars_format::hex);
        stop = r.ptr;
        if (r.ec == std::errc::result_out_of_range) {
            value = std::numeric_limits<double>::infinity();
        } else if (r.ec != std::errc()) {
            value = 0.0;  // "0x" without hex digits reads as the 0 before the x
            stop = first + 1;
        }
    } else {
        const auto r = std::from_chars(first, last, value, std::chars_format::general);
        stop = r.ptr;
        // std::from_chars reports overflow and underflow with the same error and leaves value
        // unchanged, so the text itself decides between infinity and 0.
        if (r.ec == std::errc::result_out_of_range)
            value = decimalOverflows(rest) ? std::numeric_limits<double>::infinity() : 0.0;
        else if (r.ec != std::errc())
            return false;
    }
    out = negative ? -value : value;
    // The offset counts the skipped white space and sign too: " -12 dB" gives 2 + 2 = 4.
    if (end)
        *end = i + static_cast<size_t>(stop - first);
    return true;
}

float narrowToFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // NaN fails both compares and passes through the cast as NaN.
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::optional<float> parseValueText(const ParamSpec& spec, std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);

    // The list comes before "on" and "off", so an entry called "Off" at index 3 gives minValue + 3
    // and not the bottom of the range.
    for (size_t i = 0; i < spec.list.size(); ++i) {
        if (equalsIgnoringAsciiCase(text, spec.list[i]))
            return spec.minValue + static_cast<float>(i);
    }
    if (equalsIgnoringAsciiCase(text, "on"))
        return spec.maxValue;
    if (equalsIgnoringAsciiCase(text, "off"))
        return spec.minValue;
    double number;
    size_t end = 0;
    const std::string written = asWrittenInC(text);
    if (!parseLeadingNumber(written, number, &end))
        return std::nullopt;
    // end is an offset into written, which can be shorter than text because the minus sign shrinks
    // from three bytes to one. "8,5 kHz" becomes "8.5 kHz" with end at 3; the space is skipped,
    // the k is found and the result is 8500.
    if (spec.unit == ZRUnitHertz) {
        while (end < written.size() && written[end] == ' ')
            ++end;
        if (end < written.size() && (written[end] == 'k' || written[end] == 'K'))
            number *= 1000.0;
    }
    return narrowToFloat(number);
}

}  // namespace corvane::desktop
