// An open editor of an effect, without a window: the effect's panel, the view's meter record,
// pointer state and value bridge, frames drawn as the editor view draws them; and the
// simulated clock, host transport and playback that an offline run has instead of real ones.
// Used by corvane-snapshot and the panel benchmarks. Drawing thread only.
#pragma once

#include "effect/Effect.h"
#include "panels/PanelContract.h"
#include "tools/render/Render.h"

#include <nanovg.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::snapshot {

// Replaces the monotonic clock of the whole process while it lives (one at a time): the
// panel's frame time, the transport stamps and their freshness all read this one clock. It
// tells audio time, from an origin that stands for the moment playback started.
class SimulatedClock {
public:
    explicit SimulatedClock(double origin = 1.0);
    ~SimulatedClock();
    SimulatedClock(const SimulatedClock&) = delete;
    SimulatedClock& operator=(const SimulatedClock&) = delete;

    void at(double audioSeconds);

private:
    double origin_;
};

// A host playing from bar 1 at a fixed tempo and time signature.
struct SimulatedTransport {
    double tempo = 120;  // quarter notes per minute, above 0 and below 1000
    int numerator = 4;   // 1 ... 64
    int denominator = 4;

    // Publishes the position `audioSeconds` into the playback into the effect's transport
    // slot, stamped with the clock's now, as the plug-in binding does for each host block.
    void publish(desktop::Effect& effect, double audioSeconds) const;
};

// Audio through the effect in host blocks, as a host plays it: before each block the clock
// reads the block's start and the transport is published.
class Playback {
public:
    Playback(desktop::Effect& effect, const render::Audio& input, int block, SimulatedClock& clock,
             const SimulatedTransport& transport);

    // Hands over every block that starts before audio time `seconds`.
    void playUntil(double seconds);
    size_t position() const { return position_; }
    // What came out so far.
    render::Audio processed() const;

private:
    desktop::Effect& effect_;
    const render::Audio& input_;
    size_t block_;
    SimulatedClock& clock_;
    SimulatedTransport transport_;
    render::Audio output_;
    size_t position_ = 0;
};

class EditorSession {
public:
    explicit EditorSession(desktop::Effect& effect);
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // One tick of the editor's clock: drains the effect's meters into the view's record.
    // True when audio brought new data.
    bool tick();

    // One frame into the current NanoVG frame, which the caller began at widthPt x heightPt
    // view points and pixelRatio device pixels per point: callbacks, the effect's draw
    // (background included), its queued edits; then the meter record and the input edges are
    // cleared. Answers whether the panel wants another frame soon.
    bool drawFrame(NVGcontext* vg, float widthPt, float heightPt, float pixelRatio);

    // The record the next frame shows; benchmarks script it instead of running audio.
    ZRPanelMeter& meter() { return meter_; }

    // Whether frames offer the panel the back end's scrolling runs, as the editor window
    // does (on by default).
    void offerScrolling(bool on) { scrolling_ = on; }

    // The dock's pages as the last frame laid them out; none before the second frame.
    std::vector<std::string> pages() const;
    // Shows page `index` of the last frame's pages from the next frame on, as the dock
    // shows it once a tap on its page button has settled. False when there is no such page.
    bool selectPage(size_t index);

private:
    static float value(void* context, uint32_t id);
    static void setValue(void* context, uint32_t id, float value, int32_t phase);
    static size_t copyTap(void* context, int32_t which, float* left, float* right, size_t max);
    void apply(const desktop::ValueList& edits);

    desktop::Effect& effect_;
    void* panel_;
    ZRPanelMeter meter_{};
    ZRPanelInput input_{};
    std::string presetName_;
    desktop::ValueList edits_;
    bool scrolling_ = true;
};

}  // namespace corvane::snapshot
