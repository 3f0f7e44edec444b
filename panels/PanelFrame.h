// The object behind a panel handle: everything a panel keeps between frames (active
// control, per-key locals, menu anchors, a pending menu choice, the dock) and the run of one
// frame: fit the design area into the host's, paint the background, route input between
// panel and dock, call the panel's draw function, run the dock.
// A panel kind is a PanelFrame plus a draw function and its three hooks. Drawing thread only.
#pragma once

#include "panels/Dock.h"
#include "panels/PanelContext.h"
#include "panels/PanelContract.h"

#include <nanovg.h>

#include <string>
#include <vector>

namespace corvane::app::panels {

using DrawPanelFn = void (*)(PanelContext& ctx);
// A panel kind's answer to whether its next frame would look different from the last one
// drawn; fresh: the context carries meter data and a transport that arrived since.
using FrameChangesFn = bool (*)(PanelContext& ctx, bool fresh);

struct Size2 {
    float width = 0;
    float height = 0;
};

class PanelFrame {
public:
    // The host area is never shown at less than 1.18 nor more than 2.2 panel units per
    // design unit; a smaller area shows a smaller body instead.
    static constexpr float kMinScale = 1.18f;
    static constexpr float kMaxScale = 2.2f;
    // Larger (or non-finite) host sizes and pointer positions are treated as this many panel
    // units, so no panel's work can grow with an absurd size.
    static constexpr float kMaxExtent = 32768;

    PanelFrame(Size2 designSize, float cropTop, PublishedFn published, DefaultValueFn defaultValue);
    PanelFrame(const PanelFrame&) = delete;
    PanelFrame& operator=(const PanelFrame&) = delete;

    // One frame into (0, 0)-(width, height) of the current NanoVG frame, in panel units.
    // input, callbacks and meter may be null. Answers whether another frame is wanted soon.
    bool draw(NVGcontext* vg, float width, float height, const ZRPanelInput* input,
              const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter, DrawPanelFn drawPanel,
              const NVGcolor& top, const NVGcolor& bottom);

    // Whether a frame drawn now, with the meter data gathered since the last one, would look
    // different from it: the last frame asked for another, a menu choice waits, or the
    // panel kind's rule says so (every frame may differ without one). No drawing.
    bool wouldChange(const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter);

    // Panel units per design unit for a host area.
    float scaleFor(float width, float height) const;

    // The host's menu choice; it reaches the anchors at the start of the next draw.
    void chooseMenuItem(const char* label, int item);

    Size2 designSize;
    float cropTop;  // design units at the top never shown
    Size2 bodySize;  // visible design units, this frame
    PublishedFn published;
    DefaultValueFn defaultValue;
    LocalStore locals;
    std::string activeId;
    std::vector<PanelContext::MenuAnchor> anchors;  // last drawn frame's, in panel units
    std::string pendingMenuLabel;
    int pendingMenuIndex = -1;
    bool swallowUntilRelease = false;  // after a long press, until the button is released
    Dock dock;
    FrameChangesFn changes = nullptr;
    bool lastWanted = true;  // the last draw's answer; true before the first

private:
    std::vector<DockItem> items_;  // this frame's, emptied after the dock ran
    float lastX_ = -1;             // the last finite pointer, standing in for a non-finite one
    float lastY_ = -1;

    ZRPanelInput saneInput(const ZRPanelInput* input);
    // The context fields a frame and a change query share: clock, host record, meter, state.
    void fillContext(PanelContext& ctx, const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter);
    void deliverMenuChoice(PanelContext& ctx, std::vector<PanelContext::MenuAnchor>& previous);
};

}  // namespace corvane::app::panels
