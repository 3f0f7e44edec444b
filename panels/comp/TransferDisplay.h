// The compressor's large display: the static transfer curve with its threshold and knee
// handle, over a scrolling history of input and output levels and the beat grid.
// MeterModel turns each frame's meter record into smoothed levels and a fixed-rate history;
// drawDisplay draws everything from the model and the values. Drawing thread only.
#pragma once

#include "effect/PanelRecords.h"
#include "panels/PanelContract.h"
#include "panels/comp/Values.h"

#include <nanovg.h>

#include <stdint.h>

namespace corvane::app::panels {
class PanelBeatGrid;
}

namespace corvane::app::panels::comp {

// The view options "viewHistory" (seconds shown) and "viewMeters" (fall in dB per second).
inline constexpr float kWindows[4] = {2, 5, 10, 20};
inline constexpr float kFalls[3] = {288, 144, 30};

// History points are taken at a fixed rate of frame time; the ring holds a little more
// than the longest window so the oldest shown bucket is always complete.
inline constexpr double kPointsPerSecond = 120;
inline constexpr int kHistoryLength = 2408;
inline constexpr int kMaxShownPoints = 2392;
inline constexpr int kMaxPointsPerUpdate = 30;

// The level shown when nothing arrives, and the span meter levels are read within: one
// non-finite or absurd peak cannot pin a level above the display for longer than a fall
// from the ceiling.
inline constexpr float kRestDb = -70;
inline constexpr float kLevelCeilingDb = 40;
// The foot of the history's level axis: anything at or below it draws on the bottom edge.
inline constexpr float kAxisFloorDb = -60;

// One per panel: the panel-local object "comp.meter". Never allocates after creation.
struct MeterModel {
    enum Row { kInput, kOutput, kInputLeft, kInputRight, kOutputLeft, kOutputRight, kRowCount };

    MeterModel();

    // Once per frame with the frame's meter record, the frame time in seconds and the fall
    // rate: instant rise, a 0.1 s hold after the last record, then a linear fall. A record
    // is new data whenever it is valid (the view empties it after each frame), even when
    // it equals the last one: a steady tone gives equal block peaks.
    void update(const plugins::PluginInstance::InsertMeter& meter, double now, float fallDbPerSecond);

    // Every point the history can show for a plot plotWidth units wide, and both levels,
    // lie on the axis floor: scrolling on changes nothing drawn.
    bool atFloor(float plotWidth) const;
    // The record holds a level the history would draw above its floor.
    static bool shows(const plugins::PluginInstance::InsertMeter& meter);

    // The entry of point k of a row; k must be one of the last kHistoryLength points.
    float point(Row row, int64_t k) const { return history[row][k % kHistoryLength]; }

    double lastTime = 0;
    double pending = 0;     // fractional points not yet written
    double lastChange = 0;  // frame time of the last update with changed meter data
    float window = 5;       // seconds shown, set by the panel every frame
    bool live = false;      // the history is drawn only when set
    float level[2];         // input, output, dB
    float channel[4];       // input L, input R, output L, output R, dB
    float history[kRowCount][kHistoryLength];
    int64_t written = 0;
    int64_t floorRun = 0;  // the newest points written with every row on the axis floor
    bool havePrevious = false;  // a valid record was seen
};

using MarkScrollFn = void (*)(NVGcontext* vg, const ZRScrollRegion* region);

// Draws the display with its top-left corner at the current origin; grid and markScroll
// may be null. framePixelRatio: device pixels per unit of the NanoVG frame
// (PanelContext::framePixelRatio). The history's calls go to markScroll as a scrolling run.
void drawDisplay(NVGcontext* vg, const Values& v, const Body& body, const MeterModel& m, bool splitLR,
                 float framePixelRatio, PanelBeatGrid* grid, MarkScrollFn markScroll);

// History geometry for a plot W units wide showing `window` seconds.
struct HistorySpan {
    int points;         // N, the points across the plot
    int bucket;         // b, points folded into one trace vertex
    double pxPerPoint;  // W / N
};
HistorySpan historySpan(float window, float plotWidth);

}  // namespace corvane::app::panels::comp
