// The compressor's panel: what PanelFrame calls once per frame. It advances the meter models
// and the beat grid, handles the display's own interactions (the knee handle, the meter
// holds), hands every parameter control to the dock and draws the display block. The
// panel is reached through ZRCompressorPanelCreate / Draw / Destroy (compressor/PanelEntry.h).
#pragma once

#include "panels/PanelContext.h"
#include "panels/comp/Values.h"

#include <stdint.h>

#include <vector>

namespace corvane::app::panels {

// The display drag in progress: the panel-local object "comp.drag".
struct Drag {
    enum Mode : int { kNone = 0, kKnee = 3 };

    int mode = kNone;
    float startX = 0;  // pointer at the press, display coordinates
    float startY = 0;
    float startThreshold = 0;  // parameter values at the press
    float startKnee = 0;
    bool fine = false;          // the drag's speed since start
    std::vector<uint32_t> ids;  // parameters whose gestures are open
};

void drawPanelCompressor(PanelContext& ctx);

namespace comp {
// The panel-local object that holds a panel's body metrics for the frame it drew last.
inline constexpr const char* kBodyKey = "comp.layout";
}  // namespace comp
// The body metrics of the panel's last drawn frame (the design size before its first).
comp::Body drawnBody(const LocalStore& locals);

// The panel's one rule for "would the next frame look different from the last one drawn".
// With fresh false (after drawing a frame, whose record is already taken in) only what
// changes with time alone counts: then the panel asks for another frame. With fresh set
// (before drawing, ctx carrying the meter record gathered since the last frame) the new
// data, the transport and the loudness count too: then the view draws. When everything
// has settled, silence that keeps arriving changes nothing and draws nothing.
bool nextFrameDiffers(PanelContext& ctx, bool fresh);

namespace comp {

// The design area and its hidden top strip; the display block starts below the strip.
inline constexpr float kDesignWidth = 760;
inline constexpr float kDesignHeight = 476;
inline constexpr float kTopStrip = 36;
// The width the dock leaves free at the right for the meter column.
inline constexpr float kMeterColumnWidth = 72;

inline constexpr const char* kStyleNames[8] = {"Clean", "Classic", "Punch", "Vocal",
                                               "Mastering", "Bus", "Opto", "Pump"};

}  // namespace comp

}  // namespace corvane::app::panels
