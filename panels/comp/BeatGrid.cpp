#include "panels/comp/BeatGrid.h"

#include "panels/PanelContext.h"
#include "panels/Theme.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

extern "C" int qvk_beat_read(const QVKBeatSlot* slot, QVKBeatTransport* out)
{
    if (!slot || !out)
        return 0;
    // Only loads go through these references; the writer's stores are atomic too.
    auto& s = const_cast<QVKBeatSlot&>(*slot);
    QVKBeatTransport& t = s.transport;
    const std::atomic_ref<uint32_t> sequence(s.sequence);
    // The payload loads are acquire loads: none of them moves before the first count, and
    // the second count cannot be read before them. A payload written by a store that is in
    // progress therefore comes with an odd or a changed count.
    constexpr auto order = std::memory_order_acquire;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t first = sequence.load(std::memory_order_acquire);
        if (first & 1u)
            continue;
        QVKBeatTransport copy;
        copy.valid = std::atomic_ref<int32_t>(t.valid).load(order);
        copy.playing = std::atomic_ref<int32_t>(t.playing).load(order);
        copy.numerator = std::atomic_ref<int32_t>(t.numerator).load(order);
        copy.denominator = std::atomic_ref<int32_t>(t.denominator).load(order);
        copy.tempo = std::atomic_ref<double>(t.tempo).load(order);
        copy.bar = std::atomic_ref<double>(t.bar).load(order);
        copy.barsPerSecond = std::atomic_ref<double>(t.barsPerSecond).load(order);
        copy.barTime = std::atomic_ref<double>(t.barTime).load(order);
        copy.writeTime = std::atomic_ref<double>(t.writeTime).load(order);
        if (sequence.load(std::memory_order_relaxed) == first) {
            *out = copy;
            return 1;
        }
    }
    return 0;
}

namespace corvane::app::panels {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A snapshot older than this is not used, and a point taken later than this after the
// snapshot gets no position: the host has stopped calling the audio process.
constexpr double kFreshSeconds = QVK_BEAT_FRESH_SECONDS;
// Tick counts are computed in 64-bit integers; positions beyond this many bars (far
// beyond any song) get no lines.
constexpr double kMaxBars = 1e15;
constexpr double kTickEpsilon = 0.000000001;
constexpr int kMaxTicksPerPair = 64;

QVKBeatTransport idleTransport()
{
    QVKBeatTransport t{};
    t.numerator = 4;
    t.denominator = 4;
    return t;
}

int32_t signaturePart(int32_t v)
{
    return v >= 1 && v <= 64 ? v : 4;
}

bool multipleOf(int64_t v, int64_t stride)
{
    return v % stride == 0;  // truncating: negative multiples count
}

enum Pass { kSubdivisionPass, kBeatPass, kBarPass };

// Collects the line rectangles of one pass into a path, and the bar labels.
struct LinePass {
    NVGcontext* vg;
    float left;
    float right;
    float top;
    float height;
    float lineWidth;
    int64_t labelStride;
    bool labels;
    BarLabel* out;
    int32_t* labelCount;
    int lines = 0;

    void line(float x)
    {
        if (!(left <= x && x <= right - lineWidth / 2))
            return;
        nvgRect(vg, x - lineWidth / 2, top, lineWidth, height);
        ++lines;
    }

    void label(float x, int64_t bar)
    {
        if (labels && *labelCount < PanelBeatGrid::kMaxLabels && multipleOf(bar, labelStride))
            out[(*labelCount)++] = {x, bar + 1};
    }
};

}  // namespace

PanelBeatGrid::PanelBeatGrid()
{
    ring = new (std::nothrow) BeatStamp[kCapacity];
    if (!ring)
        return;
    capacity = kCapacity;
    for (int64_t k = 0; k < capacity; ++k)
        ring[k] = {kNaN, 0, 0};
}

PanelBeatGrid::~PanelBeatGrid()
{
    delete[] ring;
}

int32_t PanelBeatGrid::modeFor(const PanelContext& ctx)
{
    const float gridOption = std::trunc(ctx.viewOption(ZRViewBeatGrid, 0) + 0.5f);
    return int32_t(std::clamp(gridOption, float(kAuto), float(kOff)));
}

QVKBeatTransport PanelBeatGrid::chosen(const PanelContext& ctx)
{
    const float source = std::trunc(ctx.viewOption(ZRViewBeatSource, 0) + 0.5f);  // 0 Auto, 1 Host, 2 MIDI Clock
    QVKBeatTransport host = idleTransport();
    QVKBeatTransport clock = idleTransport();
    if (ctx.callbacks && ctx.callbacks->beats) {
        if (source <= 1)
            qvk_beat_read(&ctx.callbacks->beats[0], &host);
        if (source != 1)
            qvk_beat_read(&ctx.callbacks->beats[1], &clock);
    }
    const double now = ctx.time;
    const auto fresh = [&](const QVKBeatTransport& t) { return t.valid != 0 && now - t.writeTime < kFreshSeconds; };
    const bool hostFresh = fresh(host);
    const bool clockFresh = fresh(clock);
    if (hostFresh && host.playing)
        return host;
    if (clockFresh && clock.playing)
        return clock;
    if (hostFresh)
        return host;
    if (clockFresh)
        return clock;
    return idleTransport();
}

void PanelBeatGrid::begin(const PanelContext& ctx)
{
    mode = modeFor(ctx);
    // The frame's clock reading: the same monotonic clock the transport writer stamps with.
    now = ctx.time;
    transport = chosen(ctx);
}

bool PanelBeatGrid::wouldRun(const PanelContext& ctx)
{
    return modeFor(ctx) != kOff && chosen(ctx).playing != 0;
}

bool PanelBeatGrid::linesWithin(int64_t last, int64_t span) const
{
    return mode != kOff && lastPositioned >= 0 && lastPositioned > last - span;
}

void PanelBeatGrid::stamp(int64_t count, double secondsPerPoint)
{
    int64_t first = stamped;
    if (!(count >= stamped && count - stamped <= capacity / 2)) {
        // The count went back, or more than half a ring was skipped: clear what the ring
        // holds before the newest point and stamp that one alone.
        if (capacity == 0)
            return;
        const int64_t e = std::max<int64_t>(count, 1) - 1;
        const int64_t s = std::max<int64_t>(0, stamped >= e ? e - capacity : std::max(stamped, e - capacity));
        for (int64_t k = s; k < e; ++k)
            ring[k & (capacity - 1)].position = kNaN;
        stamped = e;
        first = e;
        lastPositioned = -1;
    }
    if (count <= first || capacity == 0)
        return;

    const uint8_t num = uint8_t(signaturePart(transport.numerator));
    const uint8_t den = uint8_t(signaturePart(transport.denominator));
    const bool moving = transport.valid && transport.playing && transport.barsPerSecond > 0;
    for (int64_t k = first; k < count; ++k) {
        double position = kNaN;
        if (moving) {
            const double t = now - double(count - 1 - k) * secondsPerPoint;
            if (!(t - transport.writeTime > kFreshSeconds))
                position = qvk_beat_bar_after(&transport, std::clamp(t - transport.barTime, -0.25, 0.25));
        }
        ring[k & (capacity - 1)] = {position, num, den};
        if (position == position)
            lastPositioned = k;
    }
    stamped = count;
}

void PanelBeatGrid::draw(NVGcontext* vg, int64_t last, int64_t span, double xLast, double pxPerPoint, float left,
                         float right, float top, float height, float lineWidth, const NVGcolor& lineColor,
                         float labelY, const NVGcolor& labelColor, bool withLabels)
{
    labelCount = 0;
    look = 0;
    if (!vg || mode == kOff || capacity == 0 || stamped == 0 || !(pxPerPoint > 0) || !std::isfinite(xLast))
        return;
    const int64_t newest = std::min(last, stamped - 1);
    const int64_t oldest = std::max({newest - span + 1, stamped - capacity, int64_t(0)});
    if (newest <= oldest)
        return;
    const auto x = [&](int64_t k) { return xLast - double(newest - k) * pxPerPoint; };

    // Scale from the mean step between neighbouring points; the signature of the newest.
    double sum = 0;
    int64_t steps = 0;
    int num = 0;
    int den = 0;
    for (int64_t k = newest; k > oldest; --k) {
        const double d = at(k).position - at(k - 1).position;
        if (!(std::isfinite(d) && d > 0 && d < 0.5))
            continue;
        if (steps == 0) {
            num = at(k).numerator ? at(k).numerator : 4;
            den = at(k).denominator;
        }
        sum += d;
        ++steps;
    }
    if (steps == 0)
        return;
    const double pxPerBar = pxPerPoint / (sum / double(steps));
    const double pxPerBeat = pxPerBar / num;

    bool beats = false;
    int64_t subdivisions = 1;
    if (mode == kAuto) {
        beats = pxPerBeat >= 6;
        if (beats && den < 16 && den != 8 && pxPerBeat / 4 >= 12)
            subdivisions = 4;
        else if (beats && den < 16 && pxPerBeat / 2 >= 12)
            subdivisions = 2;
    } else if (mode == kBeats) {
        beats = pxPerBeat >= 3;
    }

    int64_t barStride = 1;
    while (barStride * pxPerBar < 4 && barStride <= 4095)
        barStride *= 2;
    int64_t labelStride = barStride;
    while (labelStride * pxPerBar < 28 && labelStride <= 4095)
        labelStride *= 2;

    look = uint64_t(mode) | uint64_t(beats) << 2 | uint64_t(subdivisions) << 3 | uint64_t(barStride) << 8
         | uint64_t(labelStride) << 24 | uint64_t(1) << 40;
    const float lw = lineWidth > 0 ? lineWidth : 0.5f;
    const float alphas[3] = {0.07f, 0.16f, 0.4f};
    for (const Pass pass : {kSubdivisionPass, kBeatPass, kBarPass}) {
        if ((pass == kSubdivisionPass && subdivisions < 2) || (pass == kBeatPass && !beats))
            continue;
        LinePass lines{vg, left, right, top, height, lw, labelStride, withLabels, labels, &labelCount};
        nvgBeginPath(vg);
        for (int64_t k = newest; k > oldest; --k) {
            const double p = at(k).position;
            if (!(std::fabs(p) < kMaxBars))
                continue;
            const double xk = x(k);
            if (xk < left - pxPerPoint)
                break;  // every older point lies further left
            const double q = at(k - 1).position;
            if (!(std::fabs(q) < kMaxBars) || q - 0.000001 > p || p - q >= 0.5) {
                // A stop, a loop or a jump: no line across it, a bar line only where the
                // point sits right at a bar start.
                const double bar = std::floor(p);
                if (pass == kBarPass && p - bar < 0.02 && multipleOf(int64_t(bar), barStride)) {
                    lines.line(float(xk));
                    lines.label(float(xk), int64_t(bar));
                }
                continue;
            }
            if (q >= p)
                continue;
            const int64_t n = at(k).numerator ? at(k).numerator : 4;
            const int64_t perBar = n * subdivisions;
            const int64_t firstTick = int64_t(std::floor(q * double(perBar) + kTickEpsilon)) + 1;
            const int64_t lastTick =
                std::min(int64_t(std::floor(p * double(perBar) + kTickEpsilon)), firstTick + kMaxTicksPerPair - 1);
            for (int64_t t = firstTick; t <= lastTick; ++t) {
                const Pass kind = multipleOf(t, perBar) ? kBarPass : multipleOf(t, subdivisions) ? kBeatPass
                                                                                                 : kSubdivisionPass;
                if (kind != pass)
                    continue;
                const int64_t bar = int64_t(std::floor(double(t) / double(perBar) + kTickEpsilon));
                if (pass == kBarPass && !multipleOf(bar, barStride))
                    continue;
                const float tickX = float(xk - (p - double(t) / double(perBar)) * pxPerPoint / (p - q));
                lines.line(tickX);
                if (pass == kBarPass)
                    lines.label(tickX, bar);
            }
        }
        if (lines.lines > 0) {
            nvgFillColor(vg, nvgRGBAf(0.75f + 0.25f * lineColor.r, 0.75f + 0.25f * lineColor.g,
                                      0.75f + 0.25f * lineColor.b, alphas[pass]));
            nvgFill(vg);
        }
    }

    // Newest first, so right to left; a label that would touch the one to its right goes.
    float previousLeft = right;
    for (int i = 0; i < labelCount; ++i) {
        const BarLabel& label = labels[i];
        const float lx = label.x + 3;
        const float width = label.bar >= 100 ? 18.0f : label.bar >= 10 ? 12.0f : 6.0f;
        const float rx = lx + width;
        if (!std::isfinite(lx) || rx > right - 2 || lx < left)
            continue;
        if (rx + 4 > previousLeft) {
            look = look * 31 + uint64_t(label.bar);
            continue;
        }
        char text[24];
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(label.bar));
        theme::text(vg, text, lx, labelY, 9.5f, false, labelColor, NVG_ALIGN_LEFT | NVG_ALIGN_TOP, 0);
        previousLeft = lx;
    }
}

}  // namespace corvane::app::panels
