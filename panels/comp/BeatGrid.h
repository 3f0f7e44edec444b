// The beat grid behind the history: the lock-free reader of the transport slots, and
// PanelBeatGrid, which stamps every history point with the bar position at which it was
// taken and draws bar, beat and subdivision lines whose density follows the zoom.
#pragma once

#include "effect/BeatTransport.h"

#include <nanovg.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies a consistent snapshot of slot into out and answers 1. After eight attempts that
// each met a write in progress it answers 0 and leaves out as it was.
// [main thread; the slot's writer may run on the audio thread meanwhile]
int qvk_beat_read(const QVKBeatSlot* slot, QVKBeatTransport* out);

#ifdef __cplusplus
}
#endif

namespace corvane::app::panels {

class PanelContext;

struct BeatStamp {
    double position;  // bar position of the history point; NaN when it has none
    uint8_t numerator;
    uint8_t denominator;
};

struct BarLabel {
    float x;      // of the bar line
    int64_t bar;  // shown, counting from 1
};

// One per panel: the panel-local object "comp.beatGrid". Main thread only.
class PanelBeatGrid {
public:
    enum Mode : int32_t { kAuto = 0, kBars = 1, kBeats = 2, kOff = 3 };
    static constexpr int64_t kCapacity = 8192;  // a power of two: point index & (capacity - 1)
    static constexpr int kMaxLabels = 64;

    PanelBeatGrid();
    ~PanelBeatGrid();
    PanelBeatGrid(const PanelBeatGrid&) = delete;
    PanelBeatGrid& operator=(const PanelBeatGrid&) = delete;

    // The view options, the frame time and the snapshot to use for this frame.
    void begin(const PanelContext& ctx);
    // Stamps the history points up to count - 1.
    void stamp(int64_t count, double secondsPerPoint);
    // Lines for the points up to `last`, point `last` at x = xLast and older points
    // pxPerPoint further left each, spanning y from top over height.
    void draw(NVGcontext* vg, int64_t last, int64_t span, double xLast, double pxPerPoint, float left, float right,
              float top, float height, float lineWidth, const NVGcolor& lineColor, float labelY,
              const NVGcolor& labelColor, bool labels);

    // The transport plays and the grid is on: it keeps scrolling.
    bool running() const { return transport.playing != 0 && mode != kOff; }
    // The same for the transport and view options as they stand now, before begin.
    static bool wouldRun(const PanelContext& ctx);
    // Lines may stand among the points after last - span: they still scroll.
    bool linesWithin(int64_t last, int64_t span) const;

    BeatStamp* ring = nullptr;  // owned
    int64_t capacity = 0;       // 0 when the ring could not be allocated
    int64_t stamped = 0;
    QVKBeatTransport transport{};
    double now = 0;
    int32_t mode = kAuto;
    int64_t lastPositioned = -1;  // the newest point with a bar position; -1: none in the ring
    BarLabel labels[kMaxLabels] = {};  // scratch of one draw, newest first
    int32_t labelCount = 0;            // how many of them the last draw collected
    // What the last draw chose that does not move with the points (density, strides, labels
    // left out for a newer one beside them); equal looks draw lines and labels where the
    // points took them.
    uint64_t look = 0;

private:
    static int32_t modeFor(const PanelContext& ctx);
    static QVKBeatTransport chosen(const PanelContext& ctx);
    const BeatStamp& at(int64_t k) const { return ring[k & (capacity - 1)]; }
};

}  // namespace corvane::app::panels
