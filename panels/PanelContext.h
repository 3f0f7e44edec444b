// What a panel's draw function sees for one frame, and the small helpers panels use with it.
// Transient per-frame data: PanelFrame builds one on its stack per frame; the persistent
// state it points to (locals, active control, anchors) belongs to the PanelFrame. Drawing
// coordinates are design units; y includes the frame's hidden top strip.
#pragma once

#include "effect/PanelRecords.h"
#include "panels/DockItem.h"
#include "panels/PanelContract.h"

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::app::panels {

using PublishedFn = bool (*)(uint32_t id);
using DefaultValueFn = float (*)(uint32_t id);
using LocalStore = std::map<std::string, std::shared_ptr<void>>;

// What interact reports for one control in one frame.
struct Interaction {
    bool hovered = false;
    bool pressed = false;  // this frame's press claimed the control
    bool active = false;   // the control owns the pointer (after this frame's press)
    bool released = false;
    bool clicked = false;  // released while hovered
    bool doubleClicked = false;
};

class PanelContext {
public:
    struct MenuAnchor {
        std::string label;  // also the key the host sends back with a choice
        ui::Rect rect;      // drawing coordinates while the frame runs; panel units afterwards
        std::vector<std::string> items;
        int selected = -1;
        std::function<void(PanelContext&, int)> onChoose;
    };

    PanelContext() = default;
    PanelContext(const PanelContext&) = delete;
    PanelContext& operator=(const PanelContext&) = delete;

    // --- parameters: plain values; edits are dropped for ids published() rejects ---
    float value(uint32_t id) const;
    void beginGesture(uint32_t id);
    void nudge(uint32_t id, float v);
    void endGesture(uint32_t id);
    void set(uint32_t id, float v);  // begin, perform, end
    void endGestures(const std::vector<uint32_t>& ids, const char* label);

    // Claims the pointer for `id` on a press inside r while no control is active.
    Interaction interact(const std::string& id, const ui::Rect& r, bool enabled);

    // View options (ZRViewOptionFirst..Last) from the callbacks record; fallback when unset or unavailable.
    float viewOption(int option, float fallback) const;

    // The object kept under key for the life of the PanelFrame, value-initialised on first
    // use. Every use of one key must name the same T: the store cannot check it.
    template <class T>
    T& local(const std::string& key)
    {
        std::shared_ptr<void>& slot = (*locals)[key];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // Gives a control to the dock for this frame; an empty group is filled from
    // currentGroup, then from groupOf[groupKey].
    void dockItem(DockItem item);

    NVGcontext* vg = nullptr;
    float width = 0;   // visible width, design units
    float height = 0;  // bottom edge of the visible area in drawing coordinates
    float scale = 1;   // panel units per design unit
    float pointerX = -1;
    float pointerY = -1;
    bool live = false;   // panels advance meters and histories only when set
    bool hover = false;  // pointer over the panel and not captured by the dock
    double time = 0;     // monotonic seconds, read once per frame
    double sampleRate = 48000;
    float pixelRatio = 2;  // device pixels per panel unit, as the host says
    // Device pixels per unit of the NanoVG frame: pixelRatio over the scale the host's own
    // transform held when it called the panel (0.77 in the editor). The pixel grid takes
    // this, as the current transform already holds that scale.
    float framePixelRatio = 2;
    bool splitLR = false;
    float bodyHeight = 0;      // visible body height below the cropped top, design units
    float dockReserve = 0;     // design units the dock takes at the bottom this frame
    float headerHeight = 0;    // design units kept free at the top
    float dockInsetRight = 0;  // written by the panel: design units the dock leaves free at the right
    std::map<int, std::string> groupOf;
    std::string currentGroup;
    std::string currentTab;  // the selected dock page's name
    const ZRPanelCallbacks* callbacks = nullptr;
    ZRPanelInput input{};                    // after the dock's events were taken out
    plugins::PluginInstance::InsertMeter meter{};  // flags read as 0 or 1; zero without a record
    LocalStore* locals = nullptr;
    std::string* activeId = nullptr;
    std::vector<MenuAnchor>* anchors = nullptr;
    std::vector<DockItem>* items = nullptr;
    bool wantsFrame = false;
    DefaultValueFn defaultValue = nullptr;  // for ids the host does not publish
    PublishedFn published = nullptr;

private:
    bool editable(uint32_t id) const;
};

// Picks the nearest of several targets around a point, each with a touch target of at
// least 44 panel units per axis.
struct HitPicker {
    HitPicker(const PanelContext& context, float px, float py) : ctx(&context), x(px), y(py) {}

    // Offers target id with rectangle r grown by pad; equal distances keep the earlier one.
    void rect(int id, const ui::Rect& r, float pad);

    const PanelContext* ctx;
    float x;
    float y;
    int best = -1;
    float bestDistance = 1e30f;
};

// Turns pointer motion into a normalised value: the first 4 panel units decide the axis;
// 220 panel units of upward travel, or the control's width, cover the range.
struct ValueDrag {
    void begin(const PanelContext& ctx, float value);
    float update(const PanelContext& ctx, float width);

    float lastX = 0;
    float lastY = 0;
    float startX = 0;
    float startY = 0;
    float value = 0;
    int axis = 0;  // 0 undecided, 1 vertical, 2 horizontal
};

// Wheel notches on one control turned into whole steps, with one host gesture per burst:
// the gestures open with the first notch and close after a pause, on a press, or when the
// wheel turns over something else. Fractions of a notch (smooth-scrolling touchpads) are
// kept until they make a whole step, so a flurry of small ones never overshoots.
struct WheelGesture {
    static constexpr double kPause = 0.35;  // seconds without a notch that end a burst

    // Adds notches for target, opening the gestures of params when a burst starts there;
    // answers the whole steps to take now (0 for none).
    int turn(PanelContext& ctx, const std::string& target, const std::vector<uint32_t>& params, float notches);
    // Ends the burst when its pause has passed, or at once with now set; answers whether a
    // burst is still open (and needs frames to see its pause).
    bool settle(PanelContext& ctx, bool now = false);
    bool open() const { return !target.empty(); }

    std::string target;
    std::vector<uint32_t> params;
    double last = 0;  // time of the last notch
    float rest = 0;   // notches not yet stepped
    float value = 0;  // the target's position as the burst moves it, for callers that keep one
};

}  // namespace corvane::app::panels
