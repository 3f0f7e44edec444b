// The small rules every layer uses, said once: a fraction held to 0…1, a switch's other
// state, a suffix test and printf of one number.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace corvane::desktop {

// NaN reads as 0, so no position or axis fraction can carry it further.
inline float clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The value a switch takes when pressed: off from on (0.5 and above), else on.
inline float flipped(float value)
{
    return value >= 0.5f ? 0.0f : 1.0f;
}

inline bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// printf of one number in fmt.
inline std::string formatOne(const char* fmt, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

}  // namespace corvane::desktop
