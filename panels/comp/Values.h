// The compressor panel's value record and its pure functions: knob laws, the static transfer
// curve with the automatic makeup, the curve's display coordinates, the knee handle, value
// texts and the body metrics the layout is computed from. Drawing thread only.
#pragma once

#include "panels/DockItem.h"

#include <stdint.h>

#include <string>

namespace corvane::app::panels {
class PanelContext;
}

namespace corvane::app::panels::comp {

// Element i is the value of the parameter with address i, in its own unit. Addresses 18
// and above (the detector parameters) are not part of the record and read as 0.
struct Values {
    static constexpr unsigned kCount = 18;
    float v[kCount] = {};

    float operator[](unsigned address) const { return address < kCount ? v[address] : 0.0f; }
};

// One panel's body metrics in design units, taken anew by every frame it draws: the
// visible body, the body with the strip below it, and what the dock takes at the bottom.
struct Body {
    float w = 760;
    float visibleH = 476;
    float h = 496;
    float dockReserve = 0;

    static Body ofSize(float w, float visibleH, float dockReserve = 0) { return {w, visibleH, visibleH + 20, dockReserve}; }
    // The display plot: w - 72 wide, at least 60 high above the dock.
    float plotWidth() const;
    float plotHeight() const;
};

Values readValues(const PanelContext& ctx);

// A knob's position for a value and back: logarithmic where the parameter table says so
// (Ratio, Attack and Release), everything else linearly. knobPosition takes any address,
// the detector's too.
float knobPosition(unsigned address, float value);
float knobNorm(const Values& v, unsigned address);
float knobDenorm(float position, unsigned address);
float linearNorm(const Values& v, unsigned address);
float linearDenorm(float position, unsigned address);

// The style the Style value selects, read as the kernel reads it (rounded, within 0..7).
int styleOf(const Values& v);
// The gain the current settings apply to a level, style rules and range included.
float staticGainDb(const Values& v, float inputDb);
// Makeup in dB: the Makeup value, or with Auto Gain the reduction at 0 dBFS.
float effectiveMakeupDb(const Values& v);
// One point of the transfer curve in plot coordinates (-60..0 dB on both axes).
void curvePoint(const Values& v, const Body& body, float inputDb, float& x, float& y);
inline constexpr float kKneeHandleW = 22;
inline constexpr float kKneeHandleH = 56;
// The knee handle: a tall pill beside the threshold point (right of it, left near the right
// edge), kept whole inside the plot; in plot coordinates.
ui::Rect kneeHandleRect(const Values& v, const Body& body);

std::string formatValue(const Values& v, unsigned address);
// printf of one number in fmt; a value that rounds to zero prints without a minus sign.
std::string formatNumber(const char* fmt, double value);

// The panel frame's parameter hooks.
bool compressorPublished(uint32_t address);
float compressorDefault(uint32_t address);

}  // namespace corvane::app::panels::comp
