// The plug-in's LV2 face, shared by the module and the Turtle generator so that the two
// cannot drift: the URIs sessions store, the port layout and the port symbols.
//
// Ports: audio in left/right, audio out left/right, one control input per host parameter
// of the effect in the effect's order, the host's enabled switch, the latency output, and an
// optional atom input on which the host sends its transport (time:Position).
#pragma once

#include "effect/Effect.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::lv2 {

inline constexpr const char* kPluginUri = "https://halvex.example/lv2/corvane-dezuv/compressor";
inline constexpr const char* kUiUri = "https://halvex.example/lv2/corvane-dezuv/compressor#ui";
// The one state property: the saved-state byte block as an atom:Chunk.
inline constexpr const char* kStateUri = "https://halvex.example/lv2/corvane-dezuv/compressor#state";
inline constexpr const char* kBinaryName = "corvane-dezuv-compressor.so";

enum : uint32_t { kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3, kFirstControl = 4 };

// The parameters that are control ports, in port order: every host parameter except the
// view options, which live in the saved state.
std::vector<const desktop::ParamSpec*> controlParams(const desktop::Effect& effect);

// snake_case of a parameter title: "Detector High-Pass Freq" -> "detector_high_pass_freq".
std::string portSymbol(std::string_view title);

// A list of exactly "Off" and "On" is a toggle; other lists are enumerations.
bool isToggle(const desktop::ParamSpec& spec);

struct PortLayout {
    uint32_t controls = 0;
    uint32_t enabled() const { return kFirstControl + controls; }
    uint32_t latency() const { return kFirstControl + controls + 1; }
    uint32_t transport() const { return kFirstControl + controls + 2; }
    uint32_t count() const { return kFirstControl + controls + 3; }
};

}  // namespace corvane::lv2
