// The meter block beside the transfer display (input and output columns of level bars, a
// dB scale, a gain-reduction bar, hold readouts and captions) and the loudness readout.
// SharedMeters turns each frame's meter record into ballistic bar values. Drawing thread.
#pragma once

#include "effect/PanelRecords.h"
#include "panels/DockItem.h"
#include "panels/Widgets.h"

#include <nanovg.h>

#include <string>

namespace corvane::app::panels {

// One per panel: the panel-local object "comp.meters", created zero-filled.
struct SharedMeters {
    // Once per frame: the frame time, the fall rate, and whether holds stay until reset.
    void update(const plugins::PluginInstance::InsertMeter& meter, double now, float fallDbPerSecond,
                bool infiniteHold);
    // Every hold back to its current level, every clip lamp off.
    void resetHolds();
    // Something drawn still changes without new data: a bar, a hold or the reduction
    // falls, a hold waits to fall, or the mid/side bars wait to go. The panel asks for
    // another frame.
    bool moving() const;
    // The record would change what a block at rest shows: a bar above its floor, a hold
    // raised into its readout, a reduction, the mid/side bars appearing.
    bool shows(const plugins::PluginInstance::InsertMeter& meter) const;

    void draw(NVGcontext* vg, const ui::Rect& r, const QVKMeterStyle& style, bool showGainReduction,
              float gainReductionRangeDb, const NVGcolor& accent, const NVGcolor& bright,
              const NVGcolor& dim) const;

    QVKMeterChannel inputs[4];   // left, right, mid, side
    QVKMeterChannel outputs[4];  // left, right, mid, side
    float gainReduction;         // dB, positive = reduction
    float gainReductionHold;
    double lastTime;
    bool initialised;
    bool midSide;        // mid/side bars shown: mid/side data came within kMidSideHoldSeconds
    double midSideTime;  // frame time of the last record with mid/side data
    float holdSeconds;   // the hold time of the last update; 0: holds stay until reset

    // How long the mid/side bars stay without mid/side data: frames between two host
    // blocks carry none, and blocks of 8192 samples at 44.1 kHz come 0.19 s apart.
    static constexpr double kMidSideHoldSeconds = 0.25;
};

}  // namespace corvane::app::panels

namespace corvane::app::panels::comp {

// Scale and colours of the compressor's meter block.
QVKMeterStyle meterStyle();

// Where the block's parts go inside r: tick column, gain-reduction bar, two level columns.
struct MeterBlockLayout {
    float tickWidth;
    float gainReductionWidth;  // 0 without the bar
    float columnWidth;
    float inputX;
    float outputX;
    float gainReductionX;
};
MeterBlockLayout meterBlockLayout(const ui::Rect& r, bool showGainReduction);

// The readout texts: a hold level ("-inf" at -100 dB and below), a reduction shown as a
// negative gain ("0.0" up to 0.05 dB), a loudness ("--" at -70 LUFS and below). One decimal,
// or none where the block has no room for it.
std::string holdReadout(float holdDb, int decimals = 1);
std::string gainReductionReadout(float reductionDb, int decimals = 1);
std::string loudnessReadout(float lufs);
// Two loudness records would draw different readouts.
bool loudnessReadoutDiffers(const ZRPanelLoudness& a, const ZRPanelLoudness& b);

// Momentary and short-term loudness, no higher than y = 40 and below the header.
void drawLoudnessReadout(NVGcontext* vg, const ZRPanelLoudness& l, float top);

}  // namespace corvane::app::panels::comp
