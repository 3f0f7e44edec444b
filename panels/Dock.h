// The card dock: a rounded strip along the bottom of the panel that lays the panel's
// DockItems out as equal cells on pages, follows presses on them (knob drags, taps, page
// swipes, double-click resets), draws them with the page bar, and draws the preset field.
// Wheel notches step the knob under the pointer or turn the page over the page bar.
// All geometry is in panel units; cells are drawn in 80 x 94 cell units under cardScale.
// A member of PanelFrame: page, scroll and the press being followed outlive the frame,
// the lists are rebuilt every frame.
#pragma once

#include "panels/DockItem.h"
#include "panels/PanelContext.h"
#include "panels/Theme.h"

#include <nanovg.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace corvane::app::panels {

struct DockGroup {
    int32_t count = 0;
    std::string name;  // from the first item with a group (preferred) or a title
};

class Dock {
public:
    struct Placed {
        std::string id;
        ui::Rect cell;  // within its page; drawn and hit moved right by page * pageWidth - scroll
        int32_t page = 0;
        int64_t param = -1;  // an enabled knob's (first) parameter; -1 for other items
    };

    // Before the panel draws: card scale, rows, columns and height from last frame's groups.
    void plan(float w, float h);
    // Whether a press at (x, y) belongs to the dock (last frame's rectangles).
    bool hit(float x, float y) const;
    // The parameter of the knob card in view at (x, y), as last drawn; -1 for none.
    int64_t paramAt(float x, float y) const;
    // After the panel draws: layout, input, drawing and the preset field. `input` is the
    // frame's input before the panel's share was taken out; list anchors go to `anchors`.
    // Answers whether the dock needs another frame.
    bool run(NVGcontext* vg, PanelContext& ctx, std::vector<DockItem>& items, float w, float h,
             const ZRPanelInput& input, bool pressHitDock, const char* presetName,
             std::vector<PanelContext::MenuAnchor>& anchors);

    float cardScale = 0.8f;
    float height = 0;
    int32_t page = 0;
    int32_t pageCount = 1;
    float scroll = 0;  // page p is in view at p * content width
    bool captures = false;
    std::string activeId;
    int32_t dragMode = 0;  // 0 undecided, 1 vertical value drag, 2 page swipe
    float pressX = 0;
    float pressY = 0;
    float lastX = 0;
    float lastY = 0;
    float scrollAtPress = 0;
    float dragValue = 0;
    std::vector<uint32_t> dragParams;  // gestures the current drag holds open
    WheelGesture wheel;                // a knob turned by the wheel
    float pageWheel = 0;               // wheel notches over the page bar not yet turned
    std::vector<ui::Rect> hitRects;
    std::vector<Placed> placed;
    std::vector<DockGroup> groups;  // read by the next frame's plan
    ui::Rect presetRect;
    float topInset = 0;
    float insetRight = 0;
    int32_t rows = 1;
    int32_t cols = 1;
    ui::Rect dockRect;
    ui::Rect contentRect;
    std::vector<std::string> pageNames;
    std::vector<ui::Rect> pageRects;

private:
    void layout(const std::vector<DockItem>& items, float w, float h);
    void follow(PanelContext& ctx, const std::vector<DockItem>& items, const ZRPanelInput& input,
                bool pressHitDock);
    const Placed* cellAt(float x, float y) const;
    bool turnWheel(PanelContext& ctx, const std::vector<DockItem>& items, const ZRPanelInput& input);
    void press(PanelContext& ctx, const std::vector<DockItem>& items, const ZRPanelInput& input);
    void release(PanelContext& ctx, const DockItem* item, float px, float py, float dx);
    void drawCells(NVGcontext* vg, const QVKUITheme& theme, const std::vector<DockItem>& items, bool busy,
                   std::vector<PanelContext::MenuAnchor>& anchors);
    void drawPageBar(NVGcontext* vg, const QVKUITheme& theme);
    float pageWidth() const;
};

// One item into rect (cell units); hot marks the item being dragged.
void drawItem(NVGcontext* vg, const QVKUITheme& theme, const DockItem& item, const ui::Rect& rect,
              bool hot);

}  // namespace corvane::app::panels
