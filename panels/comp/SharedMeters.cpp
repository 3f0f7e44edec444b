/*
 * Folds the meter records of successive frames into level bars, holds, clip marks and a reduction
 * bar, and draws them. update moves the state on by the time elapsed; moving and shows then tell
 * whether a further frame would look different, the first from time alone, the second from a new
 * record; draw paints the state without changing it. The thresholds in moving and shows must match
 * what draw makes visible, or the display stops too early or keeps redrawing the same picture.
 * Channels 0 and 1 are left and right, 2 and 3 mid and side.
 */
#include "panels/comp/SharedMeters.h"

#include "panels/Theme.h"
#include "panels/comp/TransferDisplay.h"
#include "panels/comp/Values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvane::app::panels {

namespace {

constexpr float kFloorDb = -120;
// The foot of the bars (the meter style's minDb), and the level at and below which a hold
// reads "-inf".
constexpr float kBarFloorDb = -60;
// holdReadout writes the same limit as a plain -100. The two must agree, or moving and shows would
// misjudge when a hold's text changes.
constexpr float kHoldShownDb = -100;
// The deepest reduction read: the meter feed reports no gain below -120 dB, and one absurd
// record cannot hold the bar down for longer than a fall from here.
constexpr float kGainReductionCeilingDb = 120;

// Turns a linear level into dB between kFloorDb and the ceiling: 1.0 gives 0 dB, 0.5 about -6 dB.
// The cut at 0.000001 is exactly -120 dB, so the scale has no jump there.
float levelDb(float x)
{
    if (!(x > 0.000001f))
        return kFloorDb;  // NaN too
    return std::min(20 * std::log10(x), comp::kLevelCeilingDb);
}

// A fall that NaN cannot survive: max(-120, ...) keeps -120.
float atLeastFloor(float v)
{
    return v > kFloorDb ? v : kFloorDb;
}

// Moves one channel on by a frame. Bars rise at once and fall by fallStep: from -10 dB with a step
// of 0.5, a new peak of -30 gives -10.5 and one of -6 gives -6. An invalid record lets the bars
// fall without reading its levels into them.
void updateChannel(QVKMeterChannel& c, bool valid, float peak, float rms, float fallStep, float dt, float holdTime)
{
    const float p = levelDb(peak);
    const float r = levelDb(rms);
    const float fallen = c.peakDb - fallStep;
    c.peakDb = atLeastFloor(valid ? std::max(fallen, p) : fallen);
    // The RMS bar falls at half the speed of the peak bar.
    const float rmsFallen = c.rmsDb - 0.5f * fallStep;
    c.rmsDb = atLeastFloor(valid ? std::max(rmsFallen, r) : rmsFallen);
    c.holdAge += dt;
    // Compares with the peak just updated, so the hold does not lie below the bar. Reaching it
    // again, even at an equal level, restarts its age.
    if (c.peakDb >= c.holdDb) {
        c.holdDb = c.peakDb;
        c.holdAge = 0;
    } else if (holdTime > 0 && c.holdAge > holdTime) {
        // Once older than holdTime, the hold sinks at a quarter of the bar's speed until it meets
        // the bar. A holdTime of 0 keeps it from sinking at all.
        c.holdDb = std::max(c.holdDb - 0.25f * fallStep, c.peakDb);
    }
    // Judged by the new level, not by the falling bar. The mark stays set until resetHolds clears
    // it.
    if (valid && p >= 0)
        c.clip = 1;
}

// One text of a row over the block: it belongs over the span [from, to] of its column.
struct RowText {
    std::string text;
    float from;
    float to;
    float x = 0;  // left edge, once placed
};

// Places a row of texts left to right, each as near the middle of its column as it can be,
// apart from its neighbours by at least a space at this size and inside [left, right].
// False when that cannot be done with every text still centred over its own column.
bool placeRow(NVGcontext* vg, RowText* texts, int count, float size, float left, float right)
{
    const float gap = theme::measure(vg, " ", size, false, 0);
    // Room for four texts; count must not be larger.
    float widths[4] = {};
    for (int i = 0; i < count; ++i) {
        widths[i] = theme::measure(vg, texts[i].text, size, false, 0);
        texts[i].x = (texts[i].from + texts[i].to) / 2 - widths[i] / 2;
    }
    // First pass, left to right: pushes a text right until it clears its neighbour. With a gap of
    // 2, left at 0 and texts 20 wide over [0, 20] and [15, 35], the first stays at 0 and the
    // second moves from 15 to 22; its centre, 32, is still over its column.
    float end = left - gap;
    for (int i = 0; i < count; ++i) {
        texts[i].x = std::max(texts[i].x, end + gap);
        end = texts[i].x + widths[i];
    }
    // Second pass, right to left: pulls back what the first pushed beyond the right edge, keeping
    // the gaps. The row can then fail by running out on the left, where checking the first text is
    // enough.
    float start = right + gap;
    for (int i = count - 1; i >= 0; --i) {
        texts[i].x = std::min(texts[i].x, start - gap - widths[i]);
        start = texts[i].x;
    }
    if (texts[0].x < left)
        return false;
    // The positions are already written when this fails, and draw uses them as they are once its
    // last attempt has failed.
    for (int i = 0; i < count; ++i) {
        const float centre = texts[i].x + widths[i] / 2;
        if (centre < texts[i].from || centre > texts[i].to)
            return false;
    }
    return true;
}

void fillRect(NVGcontext* vg, float x, float y, float w, float h, const NVGcolor& color)
{
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, color);
    nvgFill(vg);
}

}  // namespace

// Call once per frame with a clock in seconds; fall is in dB per second. The falls depend on the
// time elapsed, not on the number of frames.
void SharedMeters::update(const plugins::PluginInstance::InsertMeter& meter, double now, float fall,
                          bool infiniteHold)
{
    if (!initialised) {
        for (QVKMeterChannel* c : {inputs, outputs})
            for (int i = 0; i < 4; ++i)
                c[i] = {kFloorDb, kFloorDb, kFloorDb, 0, 0};
        initialised = true;
    }
    // The first call has no earlier time and counts as 1/120 s. Later steps are capped at 0.25 s,
    // so after a pause of 3 s the bars sink by a quarter second's fall instead of dropping to the
    // floor.
    float dt = lastTime > 0 ? float(std::clamp(now - lastTime, 0.0, 0.25)) : 1.0f / 120;
    if (!(dt >= 0))
        dt = 0;
    lastTime = now;
    // Zero stands for a hold without end, as updateChannel reads it. It is kept in holdSeconds so
    // that moving knows whether holds can fall.
    const float holdTime = infiniteHold ? 0.0f : 2.0f;
    holdSeconds = holdTime;
    const float step = fall * dt;
    const bool valid = meter.valid != 0;

    for (int i = 0; i < 2; ++i) {
        // The record lists the two inputs first and the two outputs after them, hence the 2 + i
        // for the outputs, here and in the mid/side arrays.
        updateChannel(inputs[i], valid, meter.peak[i], meter.rms[i], step, dt, holdTime);
        updateChannel(outputs[i], valid, meter.peak[2 + i], meter.rms[2 + i], step, dt, holdTime);
    }
    // Frames without mid/side data (no host block fell into them) keep the mid/side bars as
    // they stand, so that the block does not switch between two and four bars from frame to
    // frame; the bars go once no mid/side data came for kMidSideHoldSeconds.
    if (meter.midSideValid) {
        midSide = true;
        midSideTime = now;
        for (int i = 0; i < 2; ++i) {
            updateChannel(inputs[2 + i], valid, meter.midSidePeak[i], meter.midSideRms[i], step, dt, holdTime);
            updateChannel(outputs[2 + i], valid, meter.midSidePeak[2 + i], meter.midSideRms[2 + i], step, dt,
                          holdTime);
        }
    } else if (midSide && !(now - midSideTime <= kMidSideHoldSeconds)) {
        // The negated comparison also drops the bars when the time difference is NaN.
        midSide = false;
    }

    // The record gives reduction as a negative gain: -6 dB becomes a target of 6, and a positive
    // gain becomes 0.
    float target = valid ? -meter.gainReductionDb : 0.0f;
    target = target > 0 ? std::min(target, kGainReductionCeilingDb) : 0.0f;  // NaN too
    // More reduction shows at once; less is followed at 0.27 of the level bars' fall.
    const float fallen = gainReduction - 0.27f * step;
    gainReduction = fallen > target ? fallen : target;
    // Without the endless hold, the hold simply equals the bar.
    gainReductionHold = infiniteHold ? std::max(gainReductionHold, gainReduction) : gainReduction;
}

// Drops the holds to the bars as they stand, not to the floor, so a hold stays at or above its
// bar. It covers the mid/side channels even while they are hidden.
void SharedMeters::resetHolds()
{
    for (QVKMeterChannel* c : {inputs, outputs})
        for (int i = 0; i < 4; ++i) {
            c[i].holdDb = c[i].peakDb;
            c[i].holdAge = 0;
            c[i].clip = 0;
        }
    gainReductionHold = gainReduction;
}

bool SharedMeters::moving() const
{
    // The last update brought no mid/side data, so frames must go on until update either receives
    // some or lets the hold time run out.
    if (midSide && midSideTime < lastTime)
        return true;  // the bars go unless mid/side data comes back
    // Hidden mid/side channels are not updated and may have stopped at a high level; counting them
    // would ask for frames without end.
    const int n = midSide ? 4 : 2;
    for (const QVKMeterChannel* c : {inputs, outputs})
        for (int i = 0; i < n; ++i) {
            if (c[i].peakDb > kBarFloorDb || c[i].rmsDb > kBarFloorDb)
                return true;
            if (holdSeconds > 0 && c[i].holdDb > c[i].peakDb && c[i].holdDb > kHoldShownDb)
                return true;  // falls, or waits to
        }
    // The same limit below which draw leaves out the reduction bar.
    return gainReduction > 0.01f;
}

bool SharedMeters::shows(const plugins::PluginInstance::InsertMeter& meter) const
{
    if (!meter.valid)
        return false;
    // The block would change from two bars a column to four, whatever the levels are.
    if (meter.midSideValid && !midSide)
        return true;
    // A level under the foot of the bars can still change a hold's text: with the hold at -90 dB,
    // a peak of -80 moves no bar but changes the readout.
    const auto raises = [](const QVKMeterChannel& c, float peak, float rms) {
        const float p = levelDb(peak);
        return p > kBarFloorDb || levelDb(rms) > kBarFloorDb || (p > c.holdDb && p > kHoldShownDb);
    };
    for (int i = 0; i < 2; ++i)
        if (raises(inputs[i], meter.peak[i], meter.rms[i]) || raises(outputs[i], meter.peak[2 + i], meter.rms[2 + i]))
            return true;
    if (midSide && meter.midSideValid)
        for (int i = 0; i < 2; ++i)
            if (raises(inputs[2 + i], meter.midSidePeak[i], meter.midSideRms[i]) ||
                raises(outputs[2 + i], meter.midSidePeak[2 + i], meter.midSideRms[2 + i]))
                return true;
    return -meter.gainReductionDb > 0.01f;  // NaN shows nothing
}

void SharedMeters::draw(NVGcontext* vg, const ui::Rect& r, const QVKMeterStyle& style, bool showGainReduction,
                        float range, const NVGcolor& accent, const NVGcolor& bright, const NVGcolor& dim) const
{
    if (!vg)
        return;
    float xf[6];
    nvgCurrentTransform(vg, xf);
    // One window unit in drawing units, from the vertical scale: at a scale of 2 it is 0.5. A
    // scale that is zero, negative or not finite falls back to 1.
    const float u = xf[3] > 0 && std::isfinite(xf[3]) ? 1 / xf[3] : 1.0f;  // one window unit

    const comp::MeterBlockLayout l = comp::meterBlockLayout(r, showGainReduction);
    const float tw = l.tickWidth;
    const float gw = l.gainReductionWidth;
    const float cw = l.columnWidth;
    const int bars = midSide ? 4 : 2;
    const float x0 = l.inputX;
    const float x1 = l.outputX;
    qvk_ui_meter_column(vg, x0, r.y, cw, r.h, inputs, bars, style.maxDb, style.minDb, u);
    qvk_ui_meter_column(vg, x1, r.y, cw, r.h, outputs, bars, style.maxDb, style.minDb, u);
    qvk_meter_draw_ticks(vg, &style, x0 + cw + 0.5f, r.y, r.h, 2.5f, u);
    qvk_meter_draw_ticks(vg, &style, x1 - 0.5f, r.y, r.h, -2.5f, u);

    float levels[qvk_meter_ticks::count];
    float positions[qvk_meter_ticks::count];
    const int ticks = qvk_meter_ticks(&style, r.y, r.h, u, levels, positions, qvk_meter_ticks::count);
    // Far above the block, so that the first label passes the distance test.
    float lastLabelY = -1e30f;
    const int centred = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;
    for (int i = 0; i < ticks; ++i) {
        // A label less than 8 below the last one drawn is left out, except at the reference level,
        // which is drawn however close it stands.
        const bool reference = levels[i] == style.refDb;
        if (positions[i] < lastLabelY + 8 && !reference)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(levels[i]));
        theme::text(vg, text, x0 + cw + 2 + tw / 2, positions[i], 7, false, reference ? bright : dim, centred, 0);
        lastLabelY = positions[i];
    }

    const float gx = l.gainReductionX;
    if (showGainReduction) {
        const float lamp = r.h > 120 ? 5.0f : 4.0f;
        // The reduction bar hangs from here and grows downwards: with a range of 60, a reduction
        // of 6 dB fills a tenth of h0, and anything above 60 fills it all.
        const float t0 = r.y + lamp + 2 * u;
        const float h0 = r.h - lamp - 2 * u;
        fillRect(vg, gx, t0, gw, h0, style.background);
        if (range > 0) {
            if (gainReduction > 0.01f)
                fillRect(vg, gx, t0, gw, std::min(1.0f, gainReduction / range) * h0, accent);
            if (gainReductionHold > 0.01f)
                fillRect(vg, gx, t0 + std::min(1.0f, gainReductionHold / range) * h0 - u, gw, 2 * u,
                         style.holdColor);
            nvgBeginPath(vg);
            // Inset by half the stroke width, so the frame's line lies inside the bar's area.
            nvgRect(vg, gx + u / 2, t0 + u / 2, gw - u, h0 - u);
            nvgStrokeWidth(vg, u);
            nvgStrokeColor(vg, style.frame);
            nvgStroke(vg);
        }
    }

    // Readouts and captions keep a space between neighbours, so "-3.0" and "0.0" never read
    // as one number: moved apart within the block first, then smaller, then without decimals.
    const int count = showGainReduction ? 3 : 2;
    const float left = r.x - 2;
    const float right = r.x + r.w + 2;
    const NVGcolor readoutColors[3] = {dim, bright, bright};
    RowText readouts[3] = {{"", x0, x0 + cw}, {"", x1, x1 + cw}, {"", gx, gx + gw}};
    // Zero marks a failed attempt. The order is 7.5 with a decimal, 6.5 with one, 7.5 without, 6.5
    // without; the inner break leaves the size set, and the test after the loop ends the outer
    // one.
    float readoutSize = 0;
    for (const int decimals : {1, 0}) {
        // Shows the louder of the left and right holds; mid and side have no readout.
        readouts[0].text = comp::holdReadout(std::max(inputs[0].holdDb, inputs[1].holdDb), decimals);
        readouts[1].text = comp::holdReadout(std::max(outputs[0].holdDb, outputs[1].holdDb), decimals);
        readouts[2].text = comp::gainReductionReadout(gainReduction, decimals);
        for (const float size : {7.5f, 6.5f}) {
            readoutSize = size;
            if (placeRow(vg, readouts, count, size, left, right))
                break;
            readoutSize = 0;
        }
        if (readoutSize > 0)
            break;
    }
    // If no attempt fitted, the texts still have the positions of the last one, made at size 6.5,
    // so that size is the one to draw with.
    const int leftAligned = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
    for (int i = 0; i < count; ++i)
        theme::text(vg, readouts[i].text, readouts[i].x, r.y - 9, readoutSize > 0 ? readoutSize : 6.5f, false,
                    readoutColors[i], leftAligned, 0);

    RowText captions[3] = {{"IN", x0, x0 + cw}, {"OUT", x1, x1 + cw}, {"GR", gx, gx + gw}};
    float captionSize = 8.5f;
    if (!placeRow(vg, captions, count, captionSize, left, right)) {
        captionSize = 7.5f;
        placeRow(vg, captions, count, captionSize, left, right);
    }
    for (int i = 0; i < count; ++i)
        theme::text(vg, captions[i].text, captions[i].x, r.y + r.h + 7, captionSize, false, dim, leftAligned, 0);

    if (midSide) {
        // Four bars with three gaps of 1 fill the column: a width of 23 gives bars of 5 starting
        // at 0, 6, 12 and 18, and each letter is centred under its bar.
        const float bw = (cw - 3) / 4;
        const char* letters[4] = {"L", "R", "M", "S"};
        const NVGcolor colors[4] = {style.zone0, style.zone0, nvgRGB(255, 132, 0), nvgRGB(47, 124, 246)};
        for (const float column : {x0, x1})
            for (int i = 0; i < 4; ++i)
                theme::text(vg, letters[i], column + float(i) * (bw + 1) + bw / 2, r.y + r.h + 17, 6.5f, true,
                            colors[i], centred, 0);
    }
}

}  // namespace corvane::app::panels

namespace corvane::app::panels::comp {

// The -60 is the foot that kBarFloorDb stands for in moving and shows; change them together.
QVKMeterStyle meterStyle()
{
    // The ticks and the reduction bar match the level bars they stand beside.
    return qvk_ui_meter_column_style(3, -60, 0);
}

MeterBlockLayout meterBlockLayout(const ui::Rect& r, bool showGainReduction)
{
    MeterBlockLayout l{};
    l.tickWidth = std::max(14.0f, 0.22f * r.w);
    l.gainReductionWidth = showGainReduction ? std::max(8.0f, 0.16f * r.w) : 0.0f;
    const float gap = showGainReduction ? 3.0f : 2.0f;
    // gap is half the sum of the 2-unit gaps: three of them with the reduction bar, two without. A
    // width of 64 gives ticks 14.08, reduction 10.24 and columns (64 - 14.08 - 10.24 - 6) / 2 =
    // 16.84, so the reduction bar starts at 53.76 and ends at 64.
    l.columnWidth = (r.w - l.tickWidth - l.gainReductionWidth - 2 * gap) / 2;
    l.inputX = r.x;
    l.outputX = r.x + l.columnWidth + 2 + l.tickWidth + 2;
    l.gainReductionX = l.outputX + l.columnWidth + 2;
    return l;
}

std::string holdReadout(float holdDb, int decimals)
{
    if (holdDb <= -100)
        return "-inf";
    return comp::formatNumber(decimals > 0 ? "%.1f" : "%.0f", double(holdDb));
}

std::string gainReductionReadout(float reductionDb, int decimals)
{
    // Reductions up to 0.05 dB, and NaN, become a plain 0.0; negating something like 0.04 would
    // round to a negative zero.
    return comp::formatNumber(decimals > 0 ? "%.1f" : "%.0f", reductionDb > 0.05f ? double(-reductionDb) : 0.0);
}

std::string loudnessReadout(float lufs)
{
    // -70 itself already reads "--", as do NaN and both infinities.
    if (!(lufs > -70) || !std::isfinite(lufs))
        return "--";
    return comp::formatNumber("%.1f", double(lufs));
}

// Compares the texts, not the numbers: -14.02 and -14.04 both read "-14.0" and need no new frame.
// Two invalid records count as equal whatever they hold.
bool loudnessReadoutDiffers(const ZRPanelLoudness& a, const ZRPanelLoudness& b)
{
    if ((a.valid != 0) != (b.valid != 0))
        return true;
    return a.valid && (loudnessReadout(a.momentary) != loudnessReadout(b.momentary) ||
                       loudnessReadout(a.shortTerm) != loudnessReadout(b.shortTerm));
}

void drawLoudnessReadout(NVGcontext* vg, const ZRPanelLoudness& l, float top)
{
    if (!vg || !l.valid)
        return;
    // Keeps the readout at least 40 down, also when top is NaN.
    const float y = top > 40 ? top : 40.0f;
    const int align = NVG_ALIGN_LEFT | NVG_ALIGN_TOP;
    theme::text(vg, loudnessReadout(l.momentary) + " LUFS", 12, y, 13, true, nvgRGBAf(1, 1, 1, 0.94f), align, 0);
    const std::string legend = "M  \xC2\xB7  S ";
    theme::text(vg, legend, 12, y + 17, 9.5f, false, nvgRGBAf(1, 1, 1, 0.4f), align, 0);
    // The short-term value starts where the legend ends, so its trailing space is the distance
    // between them.
    const float legendWidth = theme::measure(vg, legend, 9.5f, false, 0);
    theme::text(vg, loudnessReadout(l.shortTerm), 12 + legendWidth, y + 17, 9.5f, false, nvgRGBAf(1, 1, 1, 0.94f), align, 0);
}

}  // namespace corvane::app::panels::comp
