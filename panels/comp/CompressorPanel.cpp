/*
 * Runs one frame of the compressor panel: it feeds the meter record to the panel-local models,
 * applies wheel and pointer edits, hands the dock its controls and draws the display block. State
 * that outlives a frame sits in objects fetched from the context by string key, so
 * drawPanelCompressor and nextFrameDiffers must name the same key with the same type. Models
 * advance before the next-frame test, and parameter values are read once before the interaction
 * and again after it. Dock callbacks receive the context as an argument and capture at most an
 * address, so they hold no reference into the frame that built them.
 */
#include "panels/comp/CompressorPanel.h"

#include "effect/Basics.h"
#include "effect/Effect.h"
#include "effect/GainLaw.h"
#include "effect/ParamTable.h"
#include "panels/PanelFrame.h"
#include "panels/Theme.h"
#include "panels/comp/BeatGrid.h"
#include "panels/comp/SharedMeters.h"
#include "panels/comp/TransferDisplay.h"
#include "panels/comp/Values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvane::app::panels {

namespace {

using namespace comp;
using namespace corvane::compressor;

// The first three values index kGroupNames. kDetector has no name there: its items carry
// kDetectorTitle in their title instead, so it must not be passed to knobItem or toggleItem.
enum GroupKey : int { kDynamics = 0, kShape = 1, kOutput = 2, kDetector = 3 };
constexpr const char* kGroupNames[3] = {"DYNAMICS", "SHAPE", "OUTPUT"};
constexpr const char* kDetectorTitle = "DETECTOR";

struct Slot {
    unsigned address;
    const char* label;
};
constexpr Slot kSliders[] = {{kKneeId, "KNEE"}, {kRangeId, "RANGE"}, {kLookaheadId, "LOOKAHEAD"}, {kHoldId, "HOLD"}};
// handOverDockItems walks this table in order and inserts the AUTO GAIN switch directly after the
// makeup entry, so moving that entry moves the switch too.
constexpr Slot kMinis[] = {{kInputGainId, "IN"}, {kMakeupId, "MAKEUP"}, {kOutputGainId, "OUT"}, {kMixId, "MIX"},
                           {kDryGainId, "DRY"}};

// The display block sits below the hidden strip; its plot starts at its origin.
constexpr float kDisplayTop = kTopStrip;

// A view option's list index: its integer part within 0..last.
int optionIndex(float value, int last)
{
    // With last = 3, an option of 2.9 gives 2, -1 gives 0 and 7 gives 3, so the result can index a
    // table of last + 1 entries.
    return int(std::clamp(std::trunc(value), 0.0f, float(last)));
}

using desktop::clamp01;
using desktop::flipped;
using desktop::formatOne;

// Builds a knob from the values read this frame. The groupKey indexes kGroupNames and must be 0 to
// 2; detector knobs come from detectorKnob.
DockItem knobItem(const Values& v, unsigned address, const char* label, int groupKey)
{
    // knobNorm reads a whole Values, so the default position needs a second one in which this
    // parameter holds its default.
    Values defaults;
    defaults.v[address] = compressorDefault(address);
    DockItem item;
    item.kind = DockItem::kKnob;
    item.id = std::string("comp.") + label;
    item.label = label;
    item.valueText = formatValue(v, address);
    item.groupKey = groupKey;
    item.group = kGroupNames[groupKey];
    item.position = knobNorm(v, address);
    item.defaultPosition = knobNorm(defaults, address);
    item.params = {address};
    // The position is turned back into a parameter value by knobDenorm, the counterpart of the
    // knobNorm used for the position above.
    item.onChange = [address](PanelContext& c, float p) { c.nudge(address, knobDenorm(p, address)); };
    return item;
}

// The text is fixed to AUTO, which suits both callers, automatic release and automatic makeup
// gain. A switch with another caption needs its own text, as detectorToggle has.
DockItem toggleItem(const Values& v, unsigned address, const char* key, const char* label, int groupKey)
{
    DockItem item;
    item.kind = DockItem::kToggle;
    item.id = key;
    item.label = label;
    item.valueText = "AUTO";
    item.groupKey = groupKey;
    item.group = kGroupNames[groupKey];
    item.on = v[address] >= 0.5f;
    // The value is read at the moment of the press, not taken from v, so the switch flips what the
    // parameter holds then.
    item.onPress = [address](PanelContext& c) { c.set(address, flipped(c.value(address))); };
    return item;
}

DockItem styleList(const Values& v)
{
    DockItem item;
    item.kind = DockItem::kList;
    item.id = "comp.style";
    item.label = "STYLE";
    item.groupKey = kDynamics;
    item.group = kGroupNames[kDynamics];
    item.choices.assign(std::begin(kStyleNames), std::end(kStyleNames));
    // Used as an index into kStyleNames on the next line, so styleOf has to answer 0 to 7.
    item.selected = styleOf(v);
    item.valueText = kStyleNames[item.selected];
    item.onChoose = [](PanelContext& c, int i) { c.set(kStyleId, float(i)); };
    return item;
}

// The common part of the detector's knobs, switches and list. It fills title and leaves group
// empty, since kGroupNames ends before kDetector.
DockItem detectorItem(int kind, const char* key, const char* label)
{
    DockItem item;
    item.kind = kind;
    item.id = key;
    item.label = label;
    item.groupKey = kDetector;
    item.title = kDetectorTitle;
    return item;
}

DockItem detectorToggle(const PanelContext& ctx, unsigned address, const char* key, const char* label,
                        const char* text)
{
    DockItem item = detectorItem(DockItem::kToggle, key, label);
    item.valueText = text;
    item.on = ctx.value(address) >= 0.5f;
    item.onPress = [address](PanelContext& c) { c.set(address, flipped(c.value(address))); };
    return item;
}

// Takes its range, unit and default from the parameter table and its value straight from the
// context, unlike knobItem, which works on Values. fmt must hold one floating-point conversion.
DockItem detectorKnob(const PanelContext& ctx, unsigned address, const char* key, const char* label,
                      const char* fmt)
{
    DockItem item = detectorItem(DockItem::kKnob, key, label);
    const ZRCompressorParamInfo* info = ZRCompressorParamInfoForAddress(address);
    // Without a table entry, or with an empty range, the knob goes out with its label but with no
    // value text, parameter or onChange.
    if (!info || !(info->minValue < info->maxValue))
        return item;
    const float x = ctx.value(address);
    // Frequencies change unit at 1000: 999 is written with fmt as "999 Hz", 1500 as "1.5 kHz".
    item.valueText = info->unit == ZRUnitHertz && x >= 1000 ? formatOne("%.1f kHz", x / 1000.0) : formatOne(fmt, x);
    item.position = knobPosition(address, x);
    item.defaultPosition = knobPosition(address, info->defaultValue);
    item.params = {address};
    item.onChange = [address](PanelContext& c, float p) { c.nudge(address, knobDenorm(p, address)); };
    return item;
}

DockItem detectionList(const PanelContext& ctx)
{
    DockItem item = detectorItem(DockItem::kList, "comp.det.mode", "DETECTION");
    const ZRCompressorParamInfo* info = ZRCompressorParamInfoForAddress(kDetectionId);
    item.choices = desktop::Effect::splitList(info ? info->valueList : nullptr);
    // The list must hold at least one entry: size() - 1 below would wrap round on an empty one,
    // and the selected index would point at nothing.
    if (item.choices.empty())
        item.choices = {"Stereo"};
    const float last = float(item.choices.size() - 1);
    // Halves round away from zero: 2.5 selects 3.
    item.selected = int(std::lround(std::clamp(ctx.value(kDetectionId), 0.0f, last)));
    item.valueText = item.choices[size_t(item.selected)];
    item.onChoose = [](PanelContext& c, int i) { c.set(kDetectionId, float(i)); };
    return item;
}

void handOverDockItems(PanelContext& ctx, const Values& v)
{
    ctx.dockItem(knobItem(v, kThresholdId, "THRESHOLD", kDynamics));
    ctx.dockItem(knobItem(v, kRatioId, "RATIO", kDynamics));
    ctx.dockItem(styleList(v));
    ctx.dockItem(knobItem(v, kAttackId, "ATTACK", kDynamics));
    ctx.dockItem(knobItem(v, kReleaseId, "RELEASE", kDynamics));
    // Built as an ordinary switch first; a style that forces automatic release then overrides its
    // state and disables it, while the stored parameter stays as it is.
    DockItem autoRelease = toggleItem(v, kAutoReleaseId, "comp.autoRelease", "AUTO REL", kDynamics);
    if (styleForcesAutoRelease(styleOf(v))) {
        // What the style puts in effect is shown, not edited.
        autoRelease.on = true;
        autoRelease.enabled = false;
    }
    ctx.dockItem(std::move(autoRelease));

    for (const Slot& s : kSliders)
        ctx.dockItem(knobItem(v, s.address, s.label, kShape));

    for (const Slot& s : kMinis) {
        DockItem item = knobItem(v, s.address, s.label, kOutput);
        // With automatic gain on, the knob stands at the makeup in effect on a scale of -24 to +24
        // dB: 0 dB gives 0.5, +12 dB gives 36 / 48 = 0.75. Values beyond the scale stop at its
        // ends.
        if (s.address == kMakeupId && v[kAutoGainId] >= 0.5f) {
            // The automatic makeup is shown, not edited.
            item.position = clamp01((effectiveMakeupDb(v) + 24) / 48);
            item.enabled = false;
        }
        ctx.dockItem(std::move(item));
        // Tests s.address because item has been moved from by now.
        if (s.address == kMakeupId)
            ctx.dockItem(toggleItem(v, kAutoGainId, "comp.autoGain", "AUTO GAIN", kOutput));
    }

    ctx.dockItem(detectorToggle(ctx, kDetectorHighPassId, "comp.det.hp", "HIGH PASS", "HP"));
    ctx.dockItem(detectorKnob(ctx, kDetectorHighPassFreqId, "comp.det.hpFreq", "HP FREQ", "%.0f Hz"));
    ctx.dockItem(detectorToggle(ctx, kDetectorLowPassId, "comp.det.lp", "LOW PASS", "LP"));
    ctx.dockItem(detectorKnob(ctx, kDetectorLowPassFreqId, "comp.det.lpFreq", "LP FREQ", "%.0f Hz"));
    ctx.dockItem(detectorToggle(ctx, kListenDetectorId, "comp.det.listen", "DETECTOR", "LISTEN"));
    ctx.dockItem(detectorKnob(ctx, kStereoLinkId, "comp.det.link", "STEREO LINK", "%.0f %%"));
    ctx.dockItem(detectionList(ctx));
}

// The wheel over the knee handle widens (up) or narrows the knee, one gesture per burst.
void wheelOnKnee(PanelContext& ctx, const Values& v, const Body& body, const Drag& d, float px, float py)
{
    constexpr float kKneeStepDb = 1;  // per notch; a fifth of it when fine
    WheelGesture& wheel = ctx.local<WheelGesture>("comp.wheel");
    const float notches = ctx.input.scroll + ctx.input.scrollX;
    // The axes are tested one by one, not by their sum: a scroll of 1 with a scrollX of -1 gives 0
    // notches but still counts as turning.
    const bool turning = ctx.input.scroll != 0 || ctx.input.scrollX != 0;
    bool overKnee = false;
    if (turning && d.mode == Drag::kNone && !ctx.input.down && ctx.hover) {
        HitPicker picker(ctx, px, py);
        picker.rect(Drag::kKnee, kneeHandleRect(v, body), 4);
        overKnee = picker.best == Drag::kKnee;
    }
    // Reached on frames without wheel movement as well, which lets a burst end by settling.
    // Turning elsewhere or pressing is passed on as a reason to end it; a true answer asks for one
    // more frame.
    if (!overKnee) {
        if (wheel.settle(ctx, turning || ctx.input.pressed))
            ctx.wantsFrame = true;
        return;
    }
    const int steps = wheel.turn(ctx, "comp.knee", {kKneeId}, notches);
    if (steps != 0) {
        // From a knee of 6 dB, two steps up give 8 dB, or 6.4 dB when fine. The nudge below keeps
        // the result within 0 to 72 dB.
        const float step = ctx.input.fine ? kKneeStepDb * 0.2f : kKneeStepDb;
        ctx.nudge(kKneeId, std::clamp(v[kKneeId] + float(steps) * step, 0.0f, 72.0f));
    }
    // Asked for even when turn gave no step, so that a further frame comes in which the burst can
    // settle.
    ctx.wantsFrame = true;
}

// The display's own controls: a press on the meter block resets its holds; the knee
// handle drags threshold (across) and knee width (up widens) or resets both on a double press.
void interactWithDisplay(PanelContext& ctx, const Values& v, const Body& body, SharedMeters& meters)
{
    // Lives across frames: the press fills it, later frames measure from it and the release
    // empties it. While mode is not kNone, both parameters have an open gesture.
    Drag& d = ctx.local<Drag>("comp.drag");
    const float w = body.plotWidth();
    const float h = body.plotHeight();
    const Interaction r = ctx.interact("comp.body", {0, kDisplayTop, body.w, body.h}, true);
    const float px = ctx.pointerX;
    // Moves the pointer into display coordinates, the ones kneeHandleRect and the meter block
    // below are given in; the interaction area above is in panel coordinates.
    const float py = ctx.pointerY - kDisplayTop;
    wheelOnKnee(ctx, v, body, d, px, py);  // first: a press ends a wheel burst before it starts a drag

    if (r.pressed && d.mode == Drag::kNone) {
        // The block drawPanelCompressor draws at x = body.w - 68, 64 wide, with bars from y = 22
        // to h - 22. The area reaches further up and down to take in the readouts above and the
        // captions and channel letters below.
        if (px >= body.w - 68 && py >= 12 && px <= body.w - 4 && py <= h + 2) {
            meters.resetHolds();
            ctx.wantsFrame = true;
        } else {
            HitPicker picker(ctx, px, py);
            picker.rect(Drag::kKnee, kneeHandleRect(v, body), 4);
            if (picker.best == Drag::kKnee) {
                // A double press sets both parameters and leaves mode at kNone, so no drag starts
                // from it.
                if (r.doubleClicked || ctx.input.doubleClick) {
                    ctx.set(kThresholdId, 0);
                    ctx.set(kKneeId, 6);
                } else {
                    d.startX = px;
                    d.startY = py;
                    d.startThreshold = v[kThresholdId];
                    d.startKnee = v[kKneeId];
                    d.fine = ctx.input.fine != 0;
                    // These ids are what endGestures closes later, so they must name exactly the
                    // parameters begun below.
                    d.ids = {kThresholdId, kKneeId};
                    d.mode = Drag::kKnee;
                    ctx.beginGesture(kThresholdId);
                    ctx.beginGesture(kKneeId);
                }
            }
        }
    }

    if (d.mode == Drag::kNone)
        return;
    // A drag also ends when the interaction is no longer active, not just on a release, so the
    // gestures do not stay open.
    if (r.active && !ctx.input.released) {
        if ((ctx.input.fine != 0) != d.fine) {
            // The speed changed mid-drag: go on from here, without a jump.
            d.fine = ctx.input.fine != 0;
            d.startX = px;
            d.startY = py;
            d.startThreshold = v[kThresholdId];
            d.startKnee = v[kKneeId];
        }
        // The whole plot width is 60 dB of threshold, its height 72 dB of knee.
        const float fine = d.fine ? 0.2f : 1.0f;
        // On a plot 600 wide, 60 to the right adds 6 dB of threshold, or 1.2 dB when fine. The
        // offset is taken from the start of the drag, not from the last frame, so rounding does
        // not add up.
        const float dT = w > 0 ? (px - d.startX) / w * 60 * fine : 0.0f;
        // y grows downwards, so the subtraction is turned round to make an upward move widen the
        // knee.
        const float dK = (d.startY - py) / h * 72 * fine;
        ctx.nudge(kThresholdId, std::clamp(d.startThreshold + dT, -60.0f, 0.0f));
        ctx.nudge(kKneeId, std::clamp(d.startKnee + dK, 0.0f, 72.0f));
        ctx.wantsFrame = true;
    } else {
        ctx.endGestures(d.ids, "Compressor");
        d.ids.clear();
        d.mode = Drag::kNone;
    }
}

}  // namespace

// [SECTION] the visible-change rule

Body drawnBody(const LocalStore& locals)
{
    // Uses find, which leaves the store unchanged, so asking before the first frame creates no
    // entry. The cast relies on kBodyKey being stored as a Body, as drawPanelCompressor does.
    const auto it = locals.find(kBodyKey);
    return it == locals.end() || !it->second ? Body{} : *static_cast<const Body*>(it->second.get());
}

bool nextFrameDiffers(PanelContext& ctx, bool fresh)
{
    const MeterModel& model = ctx.local<MeterModel>("comp.meter");
    const PanelBeatGrid& grid = ctx.local<PanelBeatGrid>("comp.beatGrid");
    const SharedMeters& meters = ctx.local<SharedMeters>("comp.meters");
    // The width of the frame drawn last, since the question is whether that picture would change.
    // drawPanelCompressor stores its new body before calling here.
    const float plotW = drawnBody(*ctx.locals).plotWidth();
    const HistorySpan span = historySpan(model.window, plotW);

    // What changes with time alone: falling bars, holds and reduction, mid/side bars about
    // to go, the history until every point it shows lies on the floor (a flat trace at the
    // floor that scrolls draws the same), beat lines scrolling, a playing transport.
    if (meters.moving() || !model.atFloor(plotW) ||
        grid.linesWithin(model.written - 1, span.points + 2 * int64_t(span.bucket)))
        return true;
    // After a drawn frame, grid.begin has just taken the transport snapshot and the record is in
    // the models, so running() is enough. With fresh set that snapshot is out of date and the
    // context must be asked.
    if (!fresh)
        return grid.running();
    // What arrived since the last frame: the transport as it stands now, the loudness
    // readout's text, levels that would rise above what a block at rest shows.
    return PanelBeatGrid::wouldRun(ctx) ||
           loudnessReadoutDiffers(ctx.local<ZRPanelLoudness>("comp.loudness"), ctx.meter.loudness) ||
           MeterModel::shows(ctx.meter) || meters.shows(ctx.meter);
}

void drawPanelCompressor(PanelContext& ctx)
{
    MeterModel& model = ctx.local<MeterModel>("comp.meter");
    model.live = ctx.live;
    model.window = kWindows[optionIndex(ctx.viewOption(ZRViewHistory, 1), 3)];
    const float fall = kFalls[optionIndex(ctx.viewOption(ZRViewMeters, 1), 2)];
    const bool peakHold = ctx.viewOption(ZRViewPeakHold, 1) >= 0.5f;

    // Stored before nextFrameDiffers runs below, which reads the plot width back from this object.
    const Body& body = ctx.local<Body>(kBodyKey) = Body::ofSize(ctx.width, ctx.bodyHeight, ctx.dockReserve);
    ctx.dockInsetRight = kMeterColumnWidth;

    // A panel that is not live leaves the history, the beat stamps and the meters as they stand,
    // but still handles input and draws.
    if (ctx.live)
        model.update(ctx.meter, ctx.time, fall);

    PanelBeatGrid& grid = ctx.local<PanelBeatGrid>("comp.beatGrid");
    // Follows model.update, because stamp needs the new count of written points.
    grid.begin(ctx);
    if (ctx.live)
        grid.stamp(model.written, 1 / kPointsPerSecond);

    SharedMeters& meters = ctx.local<SharedMeters>("comp.meters");
    if (ctx.live)
        meters.update(ctx.meter, ctx.time, fall, peakHold);
    // Kept as the readout drawn last; the next call with fresh set compares the arriving loudness
    // with it.
    ctx.local<ZRPanelLoudness>("comp.loudness") = ctx.meter.loudness;
    if (nextFrameDiffers(ctx, false))
        ctx.wantsFrame = true;

    Values v = readValues(ctx);
    interactWithDisplay(ctx, v, body, meters);
    v = readValues(ctx);  // this frame's edits show in the dock and the display
    handOverDockItems(ctx, v);

    NVGcontext* vg = ctx.vg;
    // Without a drawing context the frame has still advanced the models, handled input and filled
    // the dock; drawing alone is left out.
    if (!vg)
        return;
    const auto& palette = *corvanetheme::currentPalette();
    const float h = body.plotHeight();
    nvgSave(vg);
    nvgTranslate(vg, 0, kDisplayTop);
    theme::background(vg, body.w, body.h);
    drawDisplay(vg, v, body, model, ctx.splitLR, ctx.framePixelRatio, &grid,
                ctx.callbacks ? ctx.callbacks->markScroll : nullptr);
    // This rectangle and the press area in interactWithDisplay describe the same block and have to
    // be changed together.
    meters.draw(vg, {body.w - 68, 22, 64, h - 44}, meterStyle(), true, 60, palette.accent.opaque(),
                nvgRGBAf(1, 1, 1, 0.94f), nvgRGBAf(1, 1, 1, 0.4f));
    drawLoudnessReadout(vg, ctx.meter.loudness, ctx.headerHeight);
    nvgRestore(vg);
}

}  // namespace corvane::app::panels
