/*
 * Turns meter peaks into decibels, keeps them as points in a ring, and paints that ring beneath
 * the static curve. MeterModel::update has to run before drawDisplay in a frame, because drawing
 * takes the model as const and relies on the point count and the fractional point that update
 * leaves. drawDisplay builds one History, which fixes the scroll position and bucket range once,
 * so that the fill, traces, beat grid and scroll region agree. The history is painted between two
 * markScroll calls when it can scroll as a run; the threshold, curve and knee handle follow after
 * the run has closed.
 */
#include "panels/comp/TransferDisplay.h"

#include "effect/ParamTable.h"
#include "panels/Theme.h"
#include "panels/comp/BeatGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace corvane::app::panels::comp {

namespace {

// A peak as dB: NaN counts as silence, and nothing reads above the ceiling.
float peakDb(float peak)
{
    if (!(peak >= 1e-9f))
        return -180;  // 20 log10(1e-9); NaN and negative peaks too
    // A peak of 1.0 gives 0 dB and 0.5 about -6 dB. An infinite peak becomes 40 dB, so the level
    // still gets back to -70 dB by falling: 110 dB at 144 dB per second takes under 0.8 s.
    return std::min(20 * std::log10(peak), kLevelCeilingDb);
}

// Instant rise, linear fall: the larger of the fallen level and the target. A NaN fallen
// level gives the target.
float ballistic(float previous, float step, float target)
{
    // A step of 0 keeps the previous level unless the target is higher; update uses this for its
    // hold.
    const float fallen = previous - step;
    return fallen > target ? fallen : target;
}

NVGcolor white(float alpha)
{
    return nvgRGBAf(1, 1, 1, alpha);
}

// Alpha runs from 0 to 255 here, while white() takes 0 to 1; a value outside the byte wraps in the
// cast.
NVGcolor withAlpha(const corvanetheme::Color& c, int alpha)
{
    return nvgRGBA(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(alpha));
}

const NVGcolor kRightTrace = nvgRGB(118, 186, 222);

void strokeLine(NVGcontext* vg, float x0, float y0, float x1, float y1, float width, const NVGcolor& color)
{
    // Starting a path discards the one being built, so this helper must not be called halfway
    // through another path.
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, y0);
    nvgLineTo(vg, x1, y1);
    nvgStrokeWidth(vg, width);
    nvgStrokeColor(vg, color);
    nvgStroke(vg);
}

// The history drawn as bucket maxima: one trace vertex per bucket of b points.
class History {
public:
    History(const MeterModel& m, float w, float h, const PixelGrid& grid) : m_(m), w_(w), h_(h)
    {
        // The geometry comes first: the pixel rounding needs pxPerPoint and the bucket indices
        // need the bucket size.
        span_ = historySpan(m.window, w);
        last_ = m.written - 1;
        // Scrolling by whole device pixels keeps the traces from shimmering between points.
        p_ = double(last_) + m.pending;
        const double g = double(grid.xPixelsPerUnit) * span_.pxPerPoint;
        // An empty plot has g = 0 and skips the division. With 1 unit per point and 2 device
        // pixels per unit, g is 2 and p_ rounds to half points.
        if (g > 0)
            p_ = std::round(p_ * g) / g;
        const int64_t b = span_.bucket;
        newest_ = last_ / b;
        // The first bucket drawn is the latest of three: the start of the history, two buckets
        // beyond the plot's width so the trace runs past the left edge, and the one after the
        // bucket holding the oldest ring point, which may be partly overwritten.
        oldest_ = std::max({int64_t(0), newest_ - span_.points / b - 2, (m.written - kHistoryLength) / b + 1});
    }

    // Trace vertices from the newest bucket to the oldest, after a first one at the right edge.
    void trace(NVGcontext* vg, MeterModel::Row row, bool startAtPlotEdge) const
    {
        if (startAtPlotEdge)
            nvgMoveTo(vg, w_, y(row, newest_));
        else
            nvgLineTo(vg, w_, y(row, newest_));
        for (int64_t j = newest_; j >= oldest_; --j)
            nvgLineTo(vg, x(j), y(row, j));
    }

    void stroke(NVGcontext* vg, MeterModel::Row row, const NVGcolor& color, float width) const
    {
        nvgBeginPath(vg);
        trace(vg, row, true);
        nvgLineJoin(vg, NVG_ROUND);
        nvgStrokeWidth(vg, width);
        nvgStrokeColor(vg, color);
        nvgStroke(vg);
    }

    void fillInput(NVGcontext* vg) const
    {
        // The outline starts at the bottom right corner, so trace must continue it with a line; a
        // move there would start a new subpath and lose the corner. The last point drops from the
        // oldest vertex to the bottom.
        nvgBeginPath(vg);
        nvgMoveTo(vg, w_, h_);
        trace(vg, MeterModel::kInput, false);
        nvgLineTo(vg, x(oldest_), h_);
        nvgClosePath(vg);
        nvgFillColor(vg, white(0.09f));
        nvgFill(vg);
    }

    // The history's calls as a run that scrolls with p_, by whole device pixels: all but the
    // plot's edges, the level labels at the right edge, bar labels leaving at the left edge,
    // and the newest bucket, which is still filling. False under a transform that is more
    // than a scale and a move.
    bool scrollRegion(NVGcontext* vg, const PixelGrid& pixels, bool barLabels, ZRScrollRegion& out) const
    {
        constexpr double kEdge = 3;          // a trace's half width, its join and its fringe
        constexpr double kLevelLabels = 28;  // "-50" right-aligned 4 units in
        constexpr double kBarLabel = 24;     // the widest bar label and its inset
        float t[6];
        nvgCurrentTransform(vg, t);
        const double g = double(pixels.xPixelsPerUnit) * span_.pxPerPoint;
        // Written as negated comparisons so that NaN is refused as well. The 1e15 bound keeps the
        // offset within what llround can return and a double can hold exactly.
        if (t[1] != 0 || t[2] != 0 || !(t[0] > 0) || !(t[3] > 0) || !(g > 0) || !(std::fabs(p_ * g) < 1e15))
            return false;
        auto fx = [&](double x) { return float(double(t[0]) * x + double(t[4])); };
        auto fy = [&](double y) { return float(double(t[3]) * y + double(t[5])); };
        out = {};
        out.left = fx(-kEdge);
        out.top = fy(-kEdge);
        out.right = fx(w_ + kEdge);
        out.bottom = fy(h_ + kEdge);
        // The left margin is the widest that applies: the stroke's edge, the place two buckets in
        // from the trace's end, whose shape changes when the oldest bucket drops out, or the bar
        // labels.
        out.keepLeft = fx(std::max({kEdge, double(x(oldest_ + 2)) + kEdge, barLabels ? kBarLabel : 0.0}));
        out.keepRight = fx(w_ - kLevelLabels);
        // The newest maximum can still grow, which moves the segment to the bucket before it and
        // the join at that vertex, so the settled part ends an edge width to the left of it.
        out.settled = fx(double(x(newest_ - 1)) - kEdge);
        // p_ was rounded in the constructor, so p_ * g is a whole number of device pixels up to
        // floating-point error, which llround removes.
        out.offset = std::llround(p_ * g);
        return true;
    }

    const HistorySpan& span() const { return span_; }

    void grid(NVGcontext* vg, PanelBeatGrid& beats, const PixelGrid& pixels) const
    {
        const auto& palette = *corvanetheme::currentPalette();
        // The newest point sits left of the plot's right edge by the fraction not yet written, so
        // bar lines move in step with the traces.
        const double xLast = w_ - (p_ - double(last_)) * span_.pxPerPoint;
        beats.draw(vg, last_, span_.points + 2 * int64_t(span_.bucket), xLast, span_.pxPerPoint, 0, w_, 0, h_,
                   1 / std::max(1.0f, pixels.xPixelsPerUnit), palette.accent.opaque(), 4, white(0.4f), true);
    }

private:
    float x(int64_t j) const
    {
        const int64_t b = span_.bucket;
        // A vertex sits at the middle of its bucket: with b = 2, bucket 10 holds points 20 and 21
        // and is centred on 20.5. The newest bucket's centre can lie ahead of p_, hence the limit
        // to the right edge.
        const double centre = double(j * b) + double(b - 1) / 2;
        return float(std::min(double(w_), w_ - (p_ - centre) * span_.pxPerPoint));
    }

    // The loudest point of the bucket that is still in the ring, on the level axis.
    float y(MeterModel::Row row, int64_t j) const
    {
        const int64_t b = span_.bucket;
        // Points outside the ring would alias onto newer ones through the modulo in
        // MeterModel::point, so the range is cut to what is still stored and already written.
        const int64_t from = std::max({j * b, int64_t(0), m_.written - kHistoryLength});
        const int64_t to = std::min((j + 1) * b - 1, last_);
        float value = -60;
        for (int64_t k = from; k <= to; ++k)
            value = std::max(value, m_.point(row, k));
        // 0 dB and above map to the top, -15 dB to a quarter of the height and -60 dB to the
        // bottom. Taking the maximum keeps a one-point peak visible however many points share a
        // vertex.
        return std::clamp(-std::min(0.0f, value), 0.0f, 60.0f) * h_ / 60;
    }

    const MeterModel& m_;
    float w_;
    float h_;
    HistorySpan span_{};
    int64_t last_ = 0;
    double p_ = 0;
    int64_t newest_ = 0;
    int64_t oldest_ = 0;
};

// Hashes the bits of the values in order, multiplying after each, so swapping two values changes
// the result. Bits are compared, not numbers: 0 and -0 give different looks.
uint64_t lookOf(std::initializer_list<float> values, uint64_t gridLook)
{
    uint64_t h = 0xcbf29ce484222325ull ^ gridLook;
    for (const float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        h = (h ^ bits) * 0x100000001b3ull;
    }
    return h;
}

void drawLevelGrid(NVGcontext* vg, float w, float h, const PixelGrid& grid)
{
    // Lines fall at -10 to -50 dB; 0 and -60 dB are the plot's own edges. The label is computed
    // from the same i / 6 as the position, so the two cannot drift apart.
    for (int i = 1; i <= 5; ++i) {
        const float y = grid.lineY(h * float(i) / 6, 1);
        strokeLine(vg, 0, y, w, y, grid.strokeY(1), white(0.06f));
        char label[8];
        std::snprintf(label, sizeof label, "%.0f", -60.0 * i / 6);
        theme::text(vg, label, w - 4, y, 9.5f, false, white(0.4f), NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE, 0);
    }
}

void drawThreshold(NVGcontext* vg, const Values& v, const Body& body, float w, float h, const PixelGrid& grid)
{
    const NVGcolor color = withAlpha(corvanetheme::currentPalette()->accent, 110);
    float px = 0;
    float py = 0;
    // The horizontal line marks the curve's output at the threshold, makeup included, so it is
    // generally not at the threshold's own level.
    curvePoint(v, body, v[corvane::compressor::kThresholdId], px, py);
    px = grid.lineX(px, 1);
    py = grid.lineY(py, 1);
    strokeLine(vg, px, 0, px, h, grid.strokeX(1), color);
    nvgBeginPath(vg);
    // Dashes are 5 units long with gaps of 4, gathered in one path for a single stroke; the last
    // is cut at the plot's edge.
    for (float x = 0; x < w; x += 9) {
        nvgMoveTo(vg, x, py);
        nvgLineTo(vg, std::min(w, x + 5), py);
    }
    nvgStrokeWidth(vg, grid.strokeY(1));
    nvgStrokeColor(vg, color);
    nvgStroke(vg);
}

// The curve from -60 to 0 dB in 180 steps, evaluated once for its fill and its stroke.
struct CurvePoints {
    static constexpr int kCount = 181;
    float x[kCount];
    float y[kCount];

    CurvePoints(const Values& v, const Body& body)
    {
        // Steps are a third of a dB, and both ends are hit exactly: i = 0 gives -60 and i = 180
        // gives 0.
        for (int i = 0; i < kCount; ++i)
            curvePoint(v, body, -60 + 60 * float(i) / 180, x[i], y[i]);
    }

    void lineTo(NVGcontext* vg) const
    {
        for (int i = 0; i < kCount; ++i)
            nvgLineTo(vg, x[i], y[i]);
    }
};

void drawCurve(NVGcontext* vg, const Values& v, const Body& body, float w, float h)
{
    const CurvePoints curve(v, body);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, h);
    curve.lineTo(vg);
    nvgLineTo(vg, w, h);
    nvgClosePath(vg);
    nvgFillColor(vg, white(0.06f));
    nvgFill(vg);

    // The stroke needs a path of its own, since stroking the closed fill would also outline the
    // sides and bottom.
    nvgBeginPath(vg);
    nvgMoveTo(vg, curve.x[0], curve.y[0]);
    curve.lineTo(vg);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeWidth(vg, 2);
    nvgStrokeColor(vg, white(0.96f));
    nvgStroke(vg);
}

// Leaves the state saved once more, rotated for the label; the caller restores it.
void drawKneeHandle(NVGcontext* vg, const Values& v, const Body& body, const PixelGrid& grid)
{
    const auto& palette = *corvanetheme::currentPalette();
    const ui::Rect r = kneeHandleRect(v, body);
    // Each edge is snapped separately and the size taken from the results, so opposite borders
    // both land on the pixel grid even when the width is fractional.
    const float left = grid.lineX(r.x, 1);
    const float top = grid.lineY(r.y, 1);
    const float right = grid.lineX(r.x + r.w, 1);
    const float bottom = grid.lineY(r.y + r.h, 1);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, left, top, right - left, bottom - top, 6);
    nvgFillColor(vg, withAlpha(palette.grid, 158));
    nvgFill(vg);
    nvgStrokeWidth(vg, grid.strokeX(1));
    nvgStrokeColor(vg, palette.accent.opaque());
    nvgStroke(vg);

    nvgSave(vg);
    nvgTranslate(vg, (left + right) / 2, (top + bottom) / 2);
    // With y pointing down, a positive quarter turn is clockwise, so the label reads from top to
    // bottom.
    nvgRotate(vg, std::numbers::pi_v<float> / 2);
    theme::text(vg, "\xC2\xAB KNEE", 0, 0, 9.5f, true, white(0.94f), NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);
}

}  // namespace

MeterModel::MeterModel()
{
    // Rest lies below the axis floor, so a new model shows nothing above the bottom edge.
    std::fill(std::begin(level), std::end(level), kRestDb);
    std::fill(std::begin(channel), std::end(channel), kRestDb);
    for (auto& row : history)
        std::fill(std::begin(row), std::end(row), kRestDb);
}

void MeterModel::update(const plugins::PluginInstance::InsertMeter& meter, double now, float fall)
{
    const bool changed = meter.valid != 0;
    if (changed)
        havePrevious = true;

    // The first call has no earlier time and counts as one point's worth, 1/120 s. The cap of 0.1
    // s makes a long stall add at most 12 points instead of a long flat stretch.
    double dt = lastTime > 0 ? std::clamp(now - lastTime, 0.0, 0.1) : 1.0 / kPointsPerSecond;
    if (!(dt >= 0))
        dt = 0;  // a non-finite frame time advances nothing
    lastTime = now;

    float inputTarget = kRestDb;
    float outputTarget = kRestDb;
    // Without a new record the target is rest, so the step alone decides: 0 holds the levels for
    // 0.1 s after the last record, then they fall. At 144 dB per second and 60 frames per second a
    // step is 2.4 dB.
    float step = 0;
    if (changed) {
        lastChange = now;
        inputTarget = std::max(peakDb(meter.peak[0]), peakDb(meter.peak[1]));
        outputTarget = std::max(peakDb(meter.peak[2]), peakDb(meter.peak[3]));
        step = fall * float(dt);
    } else if (!(havePrevious && now - lastChange < 0.1)) {
        step = fall * float(dt);
    }
    level[0] = ballistic(level[0], step, inputTarget);
    level[1] = ballistic(level[1], step, outputTarget);
    for (int c = 0; c < 4; ++c)
        channel[c] = ballistic(channel[c], step, changed ? peakDb(meter.peak[c]) : kRestDb);

    // The fraction carries over, so the average rate stays at 120 points per second at any frame
    // rate with frames under the cap: 144 frames per second add 0.83 each, and some frames write
    // nothing.
    pending += dt * kPointsPerSecond;
    const double whole = std::floor(pending);
    pending -= whole;
    const int n = int(std::min(whole, double(kMaxPointsPerUpdate)));
    // The order must match MeterModel::Row, because the loop below uses the index as the row.
    const float values[kRowCount] = {level[0], level[1], channel[0], channel[1], channel[2], channel[3]};
    const bool onFloor = std::all_of(std::begin(values), std::end(values), [](float v) { return !(v > kAxisFloorDb); });
    for (int i = 0; i < n; ++i) {
        // written is a running total and never wraps; only the index does, so point k stays
        // addressable by its number until 2408 newer points replace it.
        const int64_t at = written % kHistoryLength;
        for (int r = 0; r < kRowCount; ++r)
            history[r][at] = values[r];
        ++written;
    }
    // A level above the floor resets the run even when this update wrote no point.
    floorRun = onFloor ? floorRun + n : 0;
}

bool MeterModel::atFloor(float plotWidth) const
{
    if (level[0] > kAxisFloorDb || level[1] > kAxisFloorDb)
        return false;
    // The oldest bucket drawn lies up to N / b + 2 buckets behind the newest, itself partly
    // filled: N + 3b points reach back far enough.
    const HistorySpan span = historySpan(window, plotWidth);
    // With 5 s across 600 units, N is 600 and b is 2, so more than 606 floor points are needed, a
    // little over 5 s of silence.
    return floorRun > int64_t(span.points) + 3 * int64_t(span.bucket);
}

bool MeterModel::shows(const plugins::PluginInstance::InsertMeter& meter)
{
    return meter.valid && std::any_of(std::begin(meter.peak), std::end(meter.peak),
                                      [](float peak) { return peakDb(peak) > kAxisFloorDb; });
}

HistorySpan historySpan(float window, float w)
{
    // 20 s would need 2400 points and is held to 2392. A NaN window passes through the clamp and
    // gets 2 points below.
    const float wanted = std::clamp(window * float(kPointsPerSecond), 2.0f, float(kMaxShownPoints));
    const int n = std::isfinite(wanted) ? int(wanted) : 2;
    // Buckets keep vertices about 2 units apart or more: 2392 points over 600 units give ceil(2392
    // / 300) = 8 points each. The inner max avoids dividing by zero for an empty plot.
    const int b = std::max(1, int(std::ceil(double(n) / std::max(1.0, double(w) / 2))));
    return {n, b, double(w) / n};
}

void drawDisplay(NVGcontext* vg, const Values& v, const Body& body, const MeterModel& m, bool splitLR,
                 float framePixelRatio, PanelBeatGrid* grid, MarkScrollFn markScroll)
{
    if (!vg)
        return;
    const auto& palette = *corvanetheme::currentPalette();
    const float w = body.plotWidth();
    const float h = body.plotHeight();
    const PixelGrid pixels(vg, framePixelRatio);
    const bool live = m.live && m.written > 0 && w > 0;
    const History history(m, w, h, pixels);

    // The run opens here and is described when it closes, once the grid has made its choices.
    ZRScrollRegion run{};
    // Scrolling requires live, and both live branches below call closeRun, so a run that is opened
    // is also closed.
    const bool scrolls = markScroll && live && history.scrollRegion(vg, pixels, grid != nullptr, run);
    if (scrolls)
        markScroll(vg, nullptr);
    auto closeRun = [&] {
        if (!scrolls)
            return;
        const HistorySpan& span = history.span();
        // Whatever alters the history's pixels other than scrolling belongs in this list; a new
        // size, colour or option used by the traces has to be added, or the look would not change
        // with it.
        run.look = lookOf({w, h, pixels.xPixelsPerUnit, pixels.yPixelsPerUnit, pixels.xPixelOffset, pixels.yPixelOffset,
                           float(splitLR), float(span.points), float(span.bucket), float(palette.well.r),
                           float(palette.well.g), float(palette.well.b), float(palette.accent.r),
                           float(palette.accent.g), float(palette.accent.b)},
                          grid ? grid->look : 0);
        markScroll(vg, &run);
    };

    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, w, h);
    nvgFillColor(vg, withAlpha(palette.well, 120));
    nvgFill(vg);
    nvgSave(vg);
    nvgIntersectScissor(vg, 0, 0, w, h);

    drawLevelGrid(vg, w, h, pixels);

    if (live) {
        history.fillInput(vg);
        if (grid)
            history.grid(vg, *grid, pixels);
        if (splitLR) {
            history.stroke(vg, MeterModel::kInputLeft, withAlpha(palette.accent, 90), 1);
            history.stroke(vg, MeterModel::kInputRight, nvgTransRGBA(kRightTrace, 90), 1);
            history.stroke(vg, MeterModel::kOutputLeft, withAlpha(palette.accent, 225), 1.6f);
            history.stroke(vg, MeterModel::kOutputRight, nvgTransRGBA(kRightTrace, 225), 1.6f);
            closeRun();  // the labels stand still
            const int align = NVG_ALIGN_LEFT | NVG_ALIGN_TOP;
            theme::text(vg, "L", 12, 76, 10, true, palette.accent.opaque(), align, 0);
            theme::text(vg, "R", 24, 76, 10, true, kRightTrace, align, 0);
        } else {
            history.stroke(vg, MeterModel::kInput, white(0.28f), 1);
            history.stroke(vg, MeterModel::kOutput, withAlpha(palette.accent, 220), 1.6f);
            closeRun();
        }
    }

    // The diagonal is where output equals input, a reference for reading the curve's gain.
    strokeLine(vg, 0, h, w, 0, 1, white(0.18f));
    const float ceiling = pixels.lineY(1, 1.5f);
    strokeLine(vg, 0, ceiling, w, ceiling, pixels.strokeY(1.5f), withAlpha(palette.rose, 190));
    drawThreshold(vg, v, body, w, h, pixels);
    drawCurve(vg, v, body, w, h);
    drawKneeHandle(vg, v, body, pixels);
    nvgRestore(vg);  // the knee label's
    nvgRestore(vg);  // the plot's clip
}

}  // namespace corvane::app::panels::comp
