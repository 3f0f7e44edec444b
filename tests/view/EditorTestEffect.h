// An effect for the editor tests: the compressor's parameters, view options and factory
// presets, without its kernel, and a panel on the framework's PanelFrame (background, the
// dock's preset field) with two plain controls drawn over it in NanoVG:
//   the toggle (panel units 20..120 x 150..250) flips Auto Gain with one change on a press;
//   the knob (200..300 x 150..250) drags Threshold with a begin, changes and an end, and a
//   double click sets it to its default.
// Its context menu offers a section with one item that queues an edit of Style, and a
// submenu. process() only counts blocks, which pollMeters reports as new meter data.
#pragma once

#include "panels/PanelContract.h"
#include "tests/support/StubEffect.h"

#include <atomic>

namespace corvane::viewtest {

class EditorTestEffect : public testsupport::StubEffect {
public:
    static constexpr uint32_t kToggleId = 14;    // Auto Gain
    static constexpr uint32_t kKnobId = 0;       // Threshold
    static constexpr uint32_t kMenuEditId = 12;  // Style
    static constexpr float kToggle[4] = {20, 150, 100, 100};
    static constexpr float kKnob[4] = {200, 150, 100, 100};

    EditorTestEffect();

    void* createPanel() override;
    void destroyPanel(void* panel) override;
    bool pollMeters(ZRPanelMeter& meter) override;
    void process(const float* const*, float* const*, int, int) override { blocks_.fetch_add(1); }
    int drawPanel(void* panel, NVGcontext* vg, float width, float height, const ZRPanelInput* input,
                  const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter) override;
    bool contextMenu(float x, float y, std::vector<MenuItem>& items) override;
    void takeEdits(desktop::ValueList& edits) override;

    int panelsDestroyed = 0;
    int framesDrawn = 0;
    ZRPanelInput lastInput{};

private:
    bool dragging_ = false;
    float dragStartX_ = 0, dragStartValue_ = 0;
    desktop::ValueList pending_;
    std::atomic<int> blocks_{0};  // audio thread -> editor
};

}  // namespace corvane::viewtest
